// The service and its publishing process as the packaged units run them:
// the service, in a network namespace of its own (no network at all), hands
// each saved page over a local socket to `QM57 --publisher`, which puts it on
// a WebDAV server; what a taken-over service could send instead is refused,
// SIGHUP makes it read the settings again, and it hears only the user it is
// told to.
#include "e2e_support.h"
#include "platform/file_system.h"
#include "platform/message_socket.h"
#include "publish/set_message.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace tqtest;

namespace {

// One QM57 binary runs in two roles joined by a socket path: the service makes the page, the
// publisher takes it from the socket and sends it to nginx, and the test reads the result straight
// from nginx's folder on disk. environmentWith() gives both roles the same socket and strips
// display and service-manager variables, so neither picks up the surroundings of the test run. The
// test then writes to that socket itself, with sets from setOf() that must be refused. nginx has
// to answer and the publisher's socket has to exist before the service starts.
QProcessEnvironment environmentWith(const QByteArray& socket) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NOTIFY_SOCKET",
                             "WATCHDOG_USEC", "LISTEN_PID", "LISTEN_FDS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("TILEQUAY_PUBLISH_SOCKET"), QString::fromUtf8(socket));
    return env;
}

// nginx with WebDAV over `root`/site, on a free port.
struct Dav {
    // `root` must end in a slash, as names are appended to it directly. The constructor returns
    // without waiting for nginx to answer; the caller does that with waitForPort().
    explicit Dav(const QByteArray& root) {
        port = e2e::freePort();
        QDir().mkpath(QString::fromUtf8(root + "dav/site"));
        QDir().mkpath(QString::fromUtf8(root + "nginx-tmp"));
        const QByteArray tmp = root + "nginx-tmp";
        // nginx stays one foreground process, so the Peer holds the server itself and not a
        // launcher that has already ended. The root is the dav folder, so a PUT to /site/index.htm
        // lands in dav/site/index.htm. The temporary paths lead into the test's folder instead of
        // nginx's built-in ones.
        writeFile(root + "nginx.conf",
                  "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n"
                  "daemon off;\nmaster_process off;\npid " +
                      root + "nginx.pid;\nerror_log " + root +
                      "nginx-error.log;\nevents {}\nhttp {\n access_log off;\n "
                      "client_body_temp_path " +
                      tmp + ";\n proxy_temp_path " + tmp + ";\n fastcgi_temp_path " + tmp +
                      ";\n uwsgi_temp_path " + tmp + ";\n scgi_temp_path " + tmp +
                      ";\n server {\n  listen 127.0.0.1:" + QByteArray::number(port) +
                      ";\n  root " + root +
                      "dav;\n  dav_methods PUT DELETE MKCOL COPY MOVE;\n  dav_ext_methods "
                      "PROPFIND OPTIONS;\n  create_full_put_path on;\n  client_max_body_size 0;\n"
                      " }\n}\n");
        // Write permission on these folders then does not depend on the user nginx works as. The
        // capital X adds search permission to folders without making plain files executable.
        QProcess::execute("chmod",
                          {"-R", "a+rwX", QString::fromUtf8(root + "dav"), QString::fromUtf8(tmp)});
        // Started last, since nginx reads its configuration and needs these folders at its start.
        server = std::make_unique<e2e::Peer>(
            QStringLiteral("nginx"), QStringList{"-c", QString::fromUtf8(root + "nginx.conf"), "-p",
                                                 QString::fromUtf8(root)});
    }
    int port{0};
    std::unique_ptr<e2e::Peer> server;
};

// The name is not checked here, which lets the test build a set with a path such as
// "../../etc/evil".
tq::PublishSet setOf(const char* name, const QByteArray& bytes) {
    tq::PublishSet set;
    set.files.push_back(tq::publishFile(QString::fromUtf8(name), bytes));
    return set;
}

} // namespace

class TestE2EPublishing : public QObject {
    Q_OBJECT
  private slots:
    void serviceHandsPagesToItsPublishingProcess() {
        E2E_REQUIRE_TOOLS("nginx", "unshare");
        E2E_REQUIRE_ROOT();
        if (!QFile::exists("/usr/lib/nginx/modules/ngx_http_dav_ext_module.so"))
            QFAIL("nginx's WebDAV module is needed (tools/test installs it)");
        QTemporaryDir tmp;
        const QByteArray d = QFile::encodeName(tmp.path()) + '/';
        Dav dav(d);
        QVERIFY(e2e::waitForPort(dav.port, 10000));
        for (const char* sub : {"bin", "s/cam1/Older", "web/Images"})
            QVERIFY(QDir().mkpath(QString::fromUtf8(d + sub)));
        QVERIFY(QFile::copy(QStringLiteral(TQ_QM57_PATH), QString::fromUtf8(d + "bin/QM57")));
        const QByteArray picture = e2e::makeJpeg(QStringLiteral("Roof"), 7);
        writeFile(d + "s/cam1/p1.jpg", picture);
        setMtime(d + "s/cam1/p1.jpg", std::int64_t(::time(nullptr)) - 600);
        QTest::qWait(int(tq::fs::kQuietSeconds + 1) * 1000);
        writeFile(d + "bin/QM57ini.txt",
                  "[Misc]\r\nHow many images=1\r\nMinutes Per Update=0\r\n"
                  "[Destinations]\r\nFull drive path and name for output file=" +
                      d +
                      "web/index.htm\r\n[Source Paths And Image Labels]\r\n"
                      "Root for source data=" +
                      d +
                      "s/\r\nPath  1=cam1/\r\nLabel 1=Roof\r\n[Remote]\r\nPublish to=http://"
                      "127.0.0.1:" +
                      QByteArray::number(dav.port) + "/site/\r\n");

        const QByteArray socket = d + "publish.sock";
        e2e::Peer publisher(QString::fromUtf8(d + "bin/QM57"), {"--publisher"},
                            environmentWith(socket), true);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromUtf8(socket)), 30000);
        // No network at all: only the socket, a file, reaches out.
        e2e::Peer service(QStringLiteral("unshare"),
                          {"--net", "--", QString::fromUtf8(d + "bin/QM57"), "--service"},
                          environmentWith(socket), true);
        const QString site = QString::fromUtf8(d + "dav/site/");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(site + "index.htm"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(QFile::encodeName(site) + "index.htm"),
                                  readFile(d + "web/index.htm"), 30000);
        QCOMPARE(readFile(QFile::encodeName(site) + "Images/TmpImg01.jpg"), picture);

        // What a service taken over by an uploader might hand over instead.
        const struct {
            const char* name;
            const char* refusal;
        } hostile[] = {{"../../etc/evil", "does not stay below"},
                       {"notes.php", "is not a file the page publishes"},
                       {"Images/TmpImg02.jpg", "is not a file the page publishes"}};
        for (const auto& h : hostile) {
            const tq::Result<QByteArray> answer =
                tq::ipc::sendMessage(socket, tq::encodeSet(setOf(h.name, "x")), 10s);
            QVERIFY2(answer.ok(), h.name);
            QVERIFY2(answer->contains(h.refusal), answer->constData());
        }
        QCOMPARE(QDir(site).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList{"index.htm"});
        QCOMPARE(QDir(site + "Images").entryList(QDir::Files), QStringList{"TmpImg01.jpg"});

        // At SIGHUP the settings are read again: pages go where they say now.
        const QString other = QString::fromUtf8(d + "dav/other/");
        QVERIFY(QDir().mkpath(other));
        QProcess::execute("chmod", {"a+rwX", other});
        QByteArray ini = readFile(d + "bin/QM57ini.txt");
        ini.replace("/site/\r\n", "/other/\r\n");
        writeFile(d + "bin/QM57ini.txt", ini);
        ::kill(pid_t(publisher.process().processId()), SIGHUP);
        // Handed over until one arrives there: the reload is the process's
        // own business, done when it is.
        const auto arrivedThere = [&] {
            (void)tq::ipc::sendMessage(socket,
                                       tq::encodeSet(setOf("index.htm", "after the reload")), 10s);
            return QFile::exists(other + "index.htm");
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrivedThere(), 30000);

        // Both end at SIGTERM, with status 0.
        for (e2e::Peer* p : {&service, &publisher}) {
            ::kill(pid_t(p->process().processId()), SIGTERM);
            QVERIFY(p->process().waitForFinished(30000));
            QCOMPARE(p->process().exitCode(), 0);
        }
        const QByteArray said = publisher.process().readAllStandardError();
        QVERIFY2(said.contains("Publishing to http://127.0.0.1:"), said.constData());
        QVERIFY2(said.contains("A page handed over was refused"), said.constData());
    }

    // With TILEQUAY_PUBLISH_FROM naming the service's user, a page from any
    // other user is not even read: the connection closes with no answer.
    void hearsOnlyTheUserNamed() {
        if (::getuid() == 65534)
            QSKIP("runs as the user the process is told to hear");
        QTemporaryDir tmp;
        const QByteArray d = QFile::encodeName(tmp.path()) + '/';
        QVERIFY(QDir().mkpath(QString::fromUtf8(d + "bin")));
        QVERIFY(QFile::copy(QStringLiteral(TQ_QM57_PATH), QString::fromUtf8(d + "bin/QM57")));
        writeFile(d + "bin/QM57ini.txt", "[Misc]\r\nHow many images=1\r\n");
        const QByteArray socket = d + "publish.sock";
        QProcessEnvironment env = environmentWith(socket);
        env.insert(QStringLiteral("TILEQUAY_PUBLISH_FROM"), QStringLiteral("nobody"));
        e2e::Peer publisher(QString::fromUtf8(d + "bin/QM57"), {"--publisher"}, env, true);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromUtf8(socket)), 30000);
        const tq::Result<QByteArray> answer =
            tq::ipc::sendMessage(socket, tq::encodeSet(setOf("index.htm", "page")), 10s);
        const QByteArray said = answer ? *answer : answer.failure().reason.toUtf8();
        QVERIFY2(!answer.ok() || answer->isEmpty(), said.constData());
        ::kill(pid_t(publisher.process().processId()), SIGTERM);
        QVERIFY(publisher.process().waitForFinished(30000));
        QCOMPARE(publisher.process().exitCode(), 0);
    }
};

QTEST_MAIN(TestE2EPublishing)
#include "test_e2e_publishing.moc"
