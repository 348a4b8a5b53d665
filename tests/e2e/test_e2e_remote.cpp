// Publishing to a real remote on 127.0.0.1: nginx with WebDAV. What a crash
// left there is removed and nothing else; the page and the pictures arrive
// whole, and only what changed is sent again; a remote that refuses the
// connection is told with its reason.
#include "e2e_support.h"
#include "publish/credentials.h"
#include "publish/publisher.h"
#include "publish/transfer.h"
#include "settings/remote_settings.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

class DavServer {
  public:
    DavServer(const QByteArray& root, const QByteArray& work) {
        m_port = e2e::freePort();
        const QByteArray tmp = work + "nginx-tmp";
        QDir().mkpath(QString::fromUtf8(tmp));
        QFile conf(QString::fromUtf8(work + "nginx.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write(
            "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n"
            "daemon off;\nmaster_process off;\npid " +
            work + "nginx.pid;\nerror_log " + work +
            "nginx-error.log;\nevents {}\nhttp {\n access_log off;\n client_body_temp_path " + tmp +
            ";\n proxy_temp_path " + tmp + ";\n fastcgi_temp_path " + tmp + ";\n uwsgi_temp_path " +
            tmp + ";\n scgi_temp_path " + tmp +
            ";\n server {\n  listen 127.0.0.1:" + QByteArray::number(m_port) + ";\n  root " + root +
            ";\n  dav_methods PUT DELETE MKCOL COPY MOVE;\n  dav_ext_methods PROPFIND "
            "OPTIONS;\n  create_full_put_path on;\n  client_max_body_size 0;\n }\n}\n");
        conf.close();
        m_server = std::make_unique<e2e::Peer>(
            QStringLiteral("nginx"), QStringList{"-c", QString::fromUtf8(work + "nginx.conf"), "-p",
                                                 QString::fromUtf8(work)});
    }
    bool up() const { return e2e::waitForPort(m_port, 10000); }
    int port() const { return m_port; }

  private:
    int m_port{0};
    std::unique_ptr<e2e::Peer> m_server;
};

tq::RemoteSettings davAt(int port, const QString& folder) {
    tq::RemoteSettings r;
    r.target =
        tq::parseRemoteTarget(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(folder)).target;
    return r;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

QStringList filesUnder(const QString& root) {
    QStringList names;
    QDir dir(root);
    for (const QFileInfo& i :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (i.isDir())
            for (const QString& n : filesUnder(i.filePath()))
                names << i.fileName() + u'/' + n;
        else
            names << i.fileName();
    }
    names.sort();
    return names;
}

} // namespace

class TestE2ERemote : public QObject {
    Q_OBJECT
  private slots:
    void webDavPublishes() {
        E2E_REQUIRE_TOOLS("nginx");
        if (!QFile::exists("/usr/lib/nginx/modules/ngx_http_dav_ext_module.so"))
            QSKIP("libnginx-mod-http-dav-ext is not installed");
        QTemporaryDir dir;
        const QByteArray work = QFile::encodeName(dir.path()) + '/';
        const QString root = dir.filePath("dav");
        QDir().mkpath(root + "/site/Images");
        // What a crash left, and what is someone else's.
        for (const char* name : {"site/index.htm.tq-abc123", "site/Images/TmpImg01.jpg.tq-zz99aa",
                                 "site/notes.txt", "site/index.htm.tq-abc"}) {
            QFile f(root + u'/' + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("someone's");
        }
        // nginx's worker runs as another user and must write there.
        QVERIFY(QProcess::execute("chmod", {"-R", "a+rwX", dir.path()}) == 0);
        DavServer dav(QFile::encodeName(root), work);
        QVERIFY(dav.up());
        const tq::RemoteSettings remote = davAt(dav.port(), QStringLiteral("/site/"));
        const tq::Result<tq::TransferMaker> make = tq::transferFor(remote, tq::Credentials{});
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        tq::Publisher publisher(tq::describeTarget(*remote.target), *make, told.tell(),
                                [](int) { return 50ms; });
        const QByteArray picture(300 * 1024, 'p');
        tq::PublishSet first;
        first.files = {tq::publishFile("Images/TmpImg01.jpg", picture),
                       tq::publishFile("Images/TmpImg02.jpg", "two"),
                       tq::publishFile("index.htm", "page 1")};
        publisher.offer(first);
        QVERIFY(publisher.waitUntilIdle(60s));
        QCOMPARE(told.get(), QStringList());
        QCOMPARE(filesUnder(root + "/site"),
                 QStringList({"Images/TmpImg01.jpg", "Images/TmpImg02.jpg", "index.htm",
                              "index.htm.tq-abc", "notes.txt"}));
        QCOMPARE(readFile(root + "/site/Images/TmpImg01.jpg"), picture);
        QCOMPARE(readFile(root + "/site/index.htm"), QByteArray("page 1"));
        QCOMPARE(readFile(root + "/site/notes.txt"), QByteArray("someone's"));
        const QDateTime firstWritten = QFileInfo(root + "/site/Images/TmpImg01.jpg").lastModified();

        // An unchanged picture is not sent again: its file stays the one made.
        tq::PublishSet second;
        second.files = {tq::publishFile("Images/TmpImg01.jpg", picture),
                        tq::publishFile("Images/TmpImg02.jpg", "TWO"),
                        tq::publishFile("index.htm", "page 2")};
        publisher.offer(second);
        QVERIFY(publisher.waitUntilIdle(60s));
        QCOMPARE(told.get(), QStringList());
        QCOMPARE(readFile(root + "/site/Images/TmpImg02.jpg"), QByteArray("TWO"));
        QCOMPARE(readFile(root + "/site/index.htm"), QByteArray("page 2"));
        QCOMPARE(QFileInfo(root + "/site/Images/TmpImg01.jpg").lastModified(), firstWritten);
    }

    void refusedConnectionIsTold() {
        const int port = e2e::freePort(); // nothing listens there
        const tq::RemoteSettings remote = davAt(port, QStringLiteral("/"));
        const tq::Result<tq::TransferMaker> make = tq::transferFor(remote, tq::Credentials{});
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        tq::Publisher publisher(tq::describeTarget(*remote.target), *make, told.tell(),
                                [](int) { return 10s; });
        publisher.offer(tq::PublishSet{{tq::publishFile("index.htm", "page")}});
        QTRY_VERIFY_WITH_TIMEOUT(!told.get().isEmpty(), 30000);
        const QString line = told.get().first();
        QVERIFY2(
            line.startsWith(QStringLiteral("Publishing to http://127.0.0.1:%1/ stopped working: "
                                           "the connection was refused")
                                .arg(port)),
            qPrintable(line));
    }
};

QTEST_MAIN(TestE2ERemote)
#include "test_e2e_remote.moc"
