// Remotes that hold the program up: a server that accepts the connection
// and never says a word is left at once at a stop. The CA file is the
// user's own regular file, read by the program: a FIFO there or a file
// others may change is refused at once with the reason, and a change is
// taken at the next connection and told once.
#include "publish/credentials.h"
#include "publish/publish_set.h"
#include "publish/publisher.h"
#include "publish/remote_access.h"
#include "publish/transfer.h"
#include "settings/remote_settings.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {

#ifndef Q_OS_WIN
tq::PublishSet onePage() {
    tq::PublishSet set;
    set.files.push_back(tq::publishFile(QStringLiteral("index.htm"), QByteArray("page")));
    return set;
}

bool writeFile(const QByteArray& path, const QByteArray& bytes, int mode) {
    QFile f(QString::fromUtf8(path));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush() &&
           ::chmod(path.constData(), mode_t(mode)) == 0;
}

// Listens on 127.0.0.1, accepts one connection and says nothing on it.
class MuteServer {
  public:
    MuteServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            ::listen(m_listen, 4) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~MuteServer() {
        if (m_accepted >= 0)
            ::close(m_accepted);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    int port() const { return m_port; }
    bool waitForConnection(int ms) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return false;
        m_accepted = ::accept(m_listen, nullptr, nullptr);
        return m_accepted >= 0;
    }

  private:
    int m_listen{-1};
    int m_accepted{-1};
    int m_port{0};
};
#endif

} // namespace

class TestHostileRemote : public QObject {
    Q_OBJECT

  private slots:
    // Before the server's first word there is no connection yet for the
    // stop to cut: the stop is looked for while waiting.
    void stopWhileConnecting() {
#ifdef Q_OS_WIN
        QSKIP("the listening socket here is POSIX's");
#else
        MuteServer server; // sends no banner
        QVERIFY(server.port() > 0);
        tq::RemoteSettings settings;
        settings.target =
            tq::parseRemoteTarget(QStringLiteral("sftp://127.0.0.1:%1/").arg(server.port())).target;
        QVERIFY(settings.target);
        const tq::Result<tq::TransferMaker> make = tq::transferFor(settings, tq::Credentials{});
        if (!make)
            QSKIP("this build has no SFTP");
        tqtest::ToldLines told;
        tq::Publisher publisher(tq::describeTarget(*settings.target), *make, told.tell());
        publisher.offer(onePage());
        QVERIFY(server.waitForConnection(10000));
        QElapsedTimer clock;
        clock.start();
        publisher.stop();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(told.get(), QStringList());
#endif
    }

    void caFileRefused_data() {
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("reason"); // %1: the file
        QTest::newRow("a FIFO") << true << QStringLiteral("it is not a regular file");
        QTest::newRow("others may change it")
            << false
            << QStringLiteral("others may change it (mode 0666); make it yours alone to change: "
                              "chmod go-w %1");
    }
    void caFileRefused() {
#ifdef Q_OS_WIN
        QSKIP("FIFOs and modes are POSIX's");
#else
        QFETCH(bool, fifo);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QByteArray ca = QFile::encodeName(dir.path()) + "/ca.pem";
        if (fifo)
            QVERIFY(::mkfifo(ca.constData(), 0600) == 0);
        else
            QVERIFY(writeFile(ca, "authorities", 0666));
        MuteServer server; // where a TLS start would open the CA file
        QVERIFY(server.port() > 0);
        tq::RemoteSettings settings;
        settings.target =
            tq::parseRemoteTarget(QStringLiteral("https://127.0.0.1:%1/").arg(server.port()))
                .target;
        QVERIFY(settings.target);
        settings.caFile = ca;
        const QString message =
            QStringLiteral("Cannot use the CA file \"%1\"").arg(dir.path() + "/ca.pem");
        const QString why = reason.arg(dir.path() + "/ca.pem");
        // Before publishing starts.
        const auto access = tq::RemoteAccess::open(settings, {});
        QVERIFY(!access);
        QCOMPARE(access.failure().message, message);
        QCOMPARE(access.failure().reason, why);
        // At each connection.
        const tq::Result<tq::TransferMaker> make = tq::transferFor(settings, tq::Credentials{});
        if (!make)
            QSKIP("this build has no HTTPS");
        tqtest::ToldLines told;
        const QString where = tq::describeTarget(*settings.target);
        tq::Publisher publisher(where, *make, told.tell());
        publisher.offer(onePage());
        QTRY_COMPARE_WITH_TIMEOUT(
            told.get(),
            QStringList{QStringLiteral("Publishing to %1 stopped working: %2: %3")
                            .arg(where, message, why)},
            5000);
        QElapsedTimer clock;
        clock.start();
        publisher.stop();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
#endif
    }

    // Read again at each connection, as the credentials file is.
    void caFileChangeTold() {
#ifdef Q_OS_WIN
        QSKIP("modes are POSIX's");
#else
        QTemporaryDir dir;
        const QByteArray ca = QFile::encodeName(dir.path()) + "/ca.pem";
        QVERIFY(writeFile(ca, "authorities", 0644));
        tq::RemoteSettings settings;
        settings.target = tq::parseRemoteTarget(QStringLiteral("https://127.0.0.1:1/")).target;
        QVERIFY(settings.target);
        settings.caFile = ca;
        tqtest::ToldLines told;
        const auto access = tq::RemoteAccess::open(settings, told.tell());
        QVERIFY(access);
        const std::atomic<bool> cancel{false};
        (void)(*access)->transfers()(cancel);
        QCOMPARE(told.get(), QStringList());
        QVERIFY(writeFile(ca, "other authorities", 0644));
        (void)(*access)->transfers()(cancel);
        (void)(*access)->transfers()(cancel);
        QCOMPARE(told.get(), QStringList{QStringLiteral("Publishing to https://127.0.0.1:1/ now "
                                                        "uses the changed \"%1\"")
                                             .arg(dir.path() + "/ca.pem")});
#endif
    }
};

QTEST_GUILESS_MAIN(TestHostileRemote)
#include "test_hostile_remote.moc"
