// The service in this process: its watchdog pings, driven by a datagram
// socket standing in for systemd's.
#include "platform/clock.h"
#include "service/service.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTest>
#include <climits>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tqtest;

namespace {

// A datagram socket where systemd's would be: collects what is sent to it.
class NotifySocket {
  public:
    explicit NotifySocket(const QByteArray& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    ~NotifySocket() {
        m_notifier.reset();
        ::close(m_fd);
        ::unlink(m_path.constData());
    }
    bool bound() const { return m_bound; }
    void drain() {
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(m_fd, buf, sizeof buf, 0)) > 0)
            received << QByteArray(buf, n);
    }
    int count(const QByteArray& prefix) const {
        int n = 0;
        for (const QByteArray& r : received)
            n += r.startsWith(prefix);
        return n;
    }
    QByteArrayList received;

  private:
    QByteArray m_path;
    int m_fd{-1};
    bool m_bound{false};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// An environment variable set for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

  private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// The program folder of a service: two camera folders, a web folder, and
// the settings beside the (absent) program.
struct Workspace {
    QTemporaryDir tmp;
    QByteArray dir() const { return QFile::encodeName(tmp.path()) + "/"; }
    QByteArray ini() const { return dir() + "QM57ini.txt"; }
    // Settings that publish into `web`.
    QByteArray settings(const QByteArray& web) const {
        return "[Misc]\r\nHow many images=2\r\nMinutes Per Update=0\r\n"
               "[Destinations]\r\nFull drive path and name for output file=" +
               dir() + web +
               "/index.htm\r\n[Source Paths And Image Labels]\r\nRoot for source data=" + dir() +
               "s/\r\nPath  1=cam1/\r\nPath  2=cam2/\r\n";
    }
    void lay() const {
        for (const char* sub : {"s/cam1/Older", "s/cam2/Older", "web/Images", "web2/Images"})
            QDir().mkpath(QString::fromUtf8(dir() + sub));
        for (const char* cam : {"cam1", "cam2"})
            writeFile(dir() + "s/" + cam + "/new.jpg", jpegBytes(2000));
        writeFile(ini(), settings("web"));
    }
};

} // namespace

class TestService : public QObject {
    Q_OBJECT
  private slots:
    void watchdogPingInterval_data() {
        QTest::addColumn<int>("watchdogMs");
        QTest::addColumn<int>("pingMs");
        QTest::newRow("WATCHDOG_USEC under a millisecond") << 0 << 100;
        QTest::newRow("one millisecond") << 1 << 100;
        QTest::newRow("just under 200 ms") << 199 << 100;
        QTest::newRow("200 ms") << 200 << 100;
        QTest::newRow("just over 200 ms") << 202 << 101;
        QTest::newRow("systemd's usual 3 minutes") << 180000 << 90000;
        QTest::newRow("the largest") << INT_MAX << INT_MAX / 2;
    }
    void watchdogPingInterval() {
        QFETCH(int, watchdogMs);
        QFETCH(int, pingMs);
        QCOMPARE(tq::watchdogPingIntervalMs(watchdogMs), pingMs);
    }

    // WATCHDOG_USEC=1 asks for a ping every half microsecond: the service
    // sends at most ten a second, and goes on sending them.
    void watchdogPingsAtMostTenASecond() {
        Workspace w;
        w.lay();
        NotifySocket systemd(w.dir() + "notify.sock");
        QVERIFY(systemd.bound());
        const ScopedEnv socket("NOTIFY_SOCKET", w.dir() + "notify.sock");
        const ScopedEnv usec("WATCHDOG_USEC", "1");
        const ScopedEnv pid("WATCHDOG_PID", QByteArray::number(qint64(::getpid())));
        tq::SystemClock clock;
        QElapsedTimer elapsed;
        elapsed.start();
        {
            tq::Service service(clock, {}, w.dir());
            QCOMPARE(service.start(), std::nullopt);
            QTRY_VERIFY_WITH_TIMEOUT(systemd.count("WATCHDOG=1") >= 3, 30000);
            QTest::qWait(1000); // the period counted
        }
        systemd.drain();
        const qint64 ms = elapsed.elapsed();
        const int pings = systemd.count("WATCHDOG=1");
        // One at start-up, then one per 100 ms at most; a coarse timer may
        // fire up to 5 % early.
        QVERIFY2(pings <= 2 + ms / 95,
                 qPrintable(QStringLiteral("%1 pings in %2 ms").arg(pings).arg(ms)));
        QCOMPARE(systemd.count("READY=1"), 1);
    }
};

QTEST_MAIN(TestService)
#include "test_service.moc"
