// Remotes that hold the program up: a server that accepts the connection
// and never says a word is left at once at a stop.
#include "publish/credentials.h"
#include "publish/publish_set.h"
#include "publish/publisher.h"
#include "publish/transfer.h"
#include "settings/remote_settings.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QTest>
#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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
};

QTEST_GUILESS_MAIN(TestHostileRemote)
#include "test_hostile_remote.moc"
