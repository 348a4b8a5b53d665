// Publishing to real remotes on 127.0.0.1: nginx with WebDAV (with and
// without a password) and vsftpd with explicit TLS. What a crash left there
// is removed and nothing else; the page and the pictures arrive whole, and
// only what changed is sent again; a wrong password, a certificate that does
// not verify and a refused connection are each told with their reason.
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
#include <pwd.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// A remote server over a folder of this machine, with what the program is
// told to publish there.
struct Remote {
    std::unique_ptr<e2e::Peer> server;
    int port{0};
    QString site;      // the folder on disk the target names
    QString url;       // "Publish to"
    QByteArray caFile; // the server's certificate, for a CA file
    bool up() const { return e2e::waitForPort(port, 10000); }
};

void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

// nginx with WebDAV (PROPFIND from dav-ext); with `password`, basic
// authentication for the user "cam".
Remote davServer(const QString& work, const QByteArray& password = {}) {
    Remote r;
    r.port = e2e::freePort();
    const QByteArray w = QFile::encodeName(work) + '/', tmp = w + "nginx-tmp";
    QDir().mkpath(QString::fromUtf8(tmp));
    QDir().mkpath(work + "/dav/site");
    QByteArray auth;
    if (!password.isEmpty()) {
        writeText(work + "/htpasswd", "cam:{PLAIN}" + password + "\n");
        auth = "  auth_basic \"cams\";\n  auth_basic_user_file " + w + "htpasswd;\n";
    }
    writeText(work + "/nginx.conf",
              "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n"
              "daemon off;\nmaster_process off;\npid " +
                  w + "nginx.pid;\nerror_log " + w +
                  "nginx-error.log;\nevents {}\nhttp {\n access_log off;\n client_body_temp_path " +
                  tmp + ";\n proxy_temp_path " + tmp + ";\n fastcgi_temp_path " + tmp +
                  ";\n uwsgi_temp_path " + tmp + ";\n scgi_temp_path " + tmp +
                  ";\n server {\n  listen 127.0.0.1:" + QByteArray::number(r.port) + ";\n  root " +
                  w + "dav;\n" + auth +
                  "  dav_methods PUT DELETE MKCOL COPY MOVE;\n  dav_ext_methods PROPFIND "
                  "OPTIONS;\n  create_full_put_path on;\n  client_max_body_size 0;\n }\n}\n");
    // nginx's worker runs as another user and must write there.
    QProcess::execute("chmod", {"-R", "a+rwX", work});
    r.site = work + "/dav/site";
    r.url = QStringLiteral("http://127.0.0.1:%1/site/").arg(r.port);
    r.server = std::make_unique<e2e::Peer>(
        QStringLiteral("nginx"),
        QStringList{"-c", work + "/nginx.conf", "-p", QString::fromUtf8(w)});
    return r;
}

// vsftpd, anonymous, with TLS required before the login and for every
// transfer (a certificate of its own for 127.0.0.1). Anonymous writers are
// the user "ftp": the site folder is theirs.
Remote ftpsServer(const QString& work) {
    Remote r;
    r.port = e2e::freePort();
    const QByteArray w = QFile::encodeName(work) + '/';
    QDir().mkpath(work + "/empty");
    QDir().mkpath(work + "/ftp/site");
    QProcess openssl; // what it prints of the key it makes says nothing here
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", work + "/key.pem", "-out", work + "/cert.pem"});
    openssl.waitForFinished();
    if (const passwd* ftp = ::getpwnam("ftp"))
        (void)!::chown(QFile::encodeName(work + "/ftp/site").constData(), ftp->pw_uid, ftp->pw_gid);
    ::chmod(w.constData(), 0755);
    writeText(work + "/vsftpd.conf",
              "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nbackground=NO\n"
              "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
              "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\n"
              "no_anon_password=YES\npasv_enable=YES\npasv_address=127.0.0.1\n"
              "connect_from_port_20=NO\nseccomp_sandbox=NO\nxferlog_enable=NO\n"
              "dirmessage_enable=NO\nssl_enable=YES\nallow_anon_ssl=YES\n"
              "force_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\nrequire_ssl_reuse=NO\n"
              "rsa_cert_file=" +
                  w + "cert.pem\nrsa_private_key_file=" + w + "key.pem\nlisten_port=" +
                  QByteArray::number(r.port) + "\nanon_root=" + w + "ftp\nsecure_chroot_dir=" + w +
                  "empty\npasv_min_port=" + QByteArray::number(r.port + 1) +
                  "\npasv_max_port=" + QByteArray::number(r.port + 60) + "\n");
    r.site = work + "/ftp/site";
    r.url = QStringLiteral("ftps://127.0.0.1:%1/site/").arg(r.port);
    r.caFile = w + "cert.pem";
    r.server =
        std::make_unique<e2e::Peer>(QStringLiteral("vsftpd"), QStringList{work + "/vsftpd.conf"});
    return r;
}

enum class Kind { Dav, DavWithPassword, Ftps };

Remote remoteOf(Kind kind, const QString& work) {
    switch (kind) {
    case Kind::Dav:
        return davServer(work);
    case Kind::DavWithPassword:
        return davServer(work, "s3cret");
    case Kind::Ftps:
        return ftpsServer(work);
    }
    return {};
}

// Skipped without the server's tools (or root for vsftpd), failed on CI.
#define REQUIRE_SERVER(kind)                                                                       \
    do {                                                                                           \
        if (!serverAvailable(kind)) {                                                              \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL("needs root, nginx with dav-ext, vsftpd and openssl");                       \
            QSKIP("needs root, nginx with dav-ext, vsftpd and openssl");                           \
        }                                                                                          \
    } while (0)

bool serverAvailable(Kind kind) {
    if (kind == Kind::Ftps) {
        if (!e2e::missingTools({"vsftpd", "openssl"}).isEmpty() || ::geteuid() != 0)
            return false;
        return true;
    }
    return e2e::missingTools({"nginx"}).isEmpty() &&
           QFile::exists("/usr/lib/nginx/modules/ngx_http_dav_ext_module.so");
}

// The settings and credentials file a user would write for `r`.
struct Publishing {
    tq::RemoteSettings settings;
    tq::Result<tq::Credentials> credentials{tq::Credentials{}};
};
Publishing settingsFor(const Remote& r, const QString& work, const QByteArray& password,
                       bool withCa) {
    Publishing p;
    p.settings.target = tq::parseRemoteTarget(r.url).target;
    if (withCa)
        p.settings.caFile = r.caFile;
    if (!password.isEmpty()) {
        const QString file = work + "/credentials";
        writeText(file, "user=cam\npassword=" + password + "\n");
        ::chmod(QFile::encodeName(file).constData(), 0600);
        p.settings.credentialsFile = QFile::encodeName(file);
        p.credentials = tq::readCredentials(p.settings.credentialsFile);
    }
    return p;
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

tq::PublishSet setOf(std::initializer_list<std::pair<const char*, QByteArray>> files) {
    tq::PublishSet set;
    for (const auto& [name, bytes] : files)
        set.files.push_back(tq::publishFile(QString::fromUtf8(name), bytes));
    return set;
}

} // namespace

class TestE2ERemote : public QObject {
    Q_OBJECT
  private slots:
    void publishes_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("WebDAV") << int(Kind::Dav);
        QTest::newRow("WebDAV with a password") << int(Kind::DavWithPassword);
        QTest::newRow("FTPS") << int(Kind::Ftps);
    }
    void publishes() {
        QFETCH(int, kind);
        REQUIRE_SERVER(Kind(kind));
        QTemporaryDir dir;
        Remote remote = remoteOf(Kind(kind), dir.path());
        // What a crash left, and what is someone else's.
        for (const char* name : {"index.htm.tq-abc123", "Images/TmpImg01.jpg.tq-zz99aa",
                                 "notes.txt", "index.htm.tq-abc"}) {
            QDir().mkpath(remote.site + "/Images");
            writeText(remote.site + u'/' + QLatin1String(name), "someone's");
        }
        QProcess::execute("chmod", {"-R", "a+rwX", remote.site});
        QVERIFY(remote.up());
        const Publishing p = settingsFor(remote, dir.path(),
                                         Kind(kind) == Kind::DavWithPassword ? "s3cret" : "", true);
        QVERIFY(p.credentials.ok());
        const tq::Result<tq::TransferMaker> make = tq::transferFor(p.settings, *p.credentials);
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        tq::Publisher publisher(tq::describeTarget(*p.settings.target), *make, told.tell(),
                                [](int) { return 50ms; });
        const QByteArray picture(300 * 1024, 'p');
        publisher.offer(setOf({{"Images/TmpImg01.jpg", picture},
                               {"Images/TmpImg02.jpg", "two"},
                               {"index.htm", "page 1"}}));
        QVERIFY(publisher.waitUntilIdle(60s));
        QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));
        QCOMPARE(filesUnder(remote.site),
                 QStringList({"Images/TmpImg01.jpg", "Images/TmpImg02.jpg", "index.htm",
                              "index.htm.tq-abc", "notes.txt"}));
        QCOMPARE(readFile(remote.site + "/Images/TmpImg01.jpg"), picture);
        QCOMPARE(readFile(remote.site + "/index.htm"), QByteArray("page 1"));
        QCOMPARE(readFile(remote.site + "/notes.txt"), QByteArray("someone's"));
        const QDateTime firstWritten =
            QFileInfo(remote.site + "/Images/TmpImg01.jpg").lastModified();

        // An unchanged picture is not sent again: its file stays the one made.
        publisher.offer(setOf({{"Images/TmpImg01.jpg", picture},
                               {"Images/TmpImg02.jpg", "TWO"},
                               {"index.htm", "page 2"}}));
        QVERIFY(publisher.waitUntilIdle(60s));
        QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));
        QCOMPARE(readFile(remote.site + "/Images/TmpImg02.jpg"), QByteArray("TWO"));
        QCOMPARE(readFile(remote.site + "/index.htm"), QByteArray("page 2"));
        QCOMPARE(QFileInfo(remote.site + "/Images/TmpImg01.jpg").lastModified(), firstWritten);
        QCOMPARE(filesUnder(remote.site).size(), 5);
    }

    // Each told once with its reason; nothing reaches the remote, and the
    // password is never in the line.
    void failuresTold_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("withCa");
        QTest::addColumn<QString>("why");
        QTest::newRow("wrong password") << int(Kind::DavWithPassword) << QByteArray("wr0ngPw")
                                        << true << QStringLiteral("authentication failed");
        QTest::newRow("certificate of no trusted authority")
            << int(Kind::Ftps) << QByteArray() << false
            << QStringLiteral("the server's TLS certificate does not verify");
    }
    void failuresTold() {
        QFETCH(int, kind);
        QFETCH(QByteArray, password);
        QFETCH(bool, withCa);
        QFETCH(QString, why);
        REQUIRE_SERVER(Kind(kind));
        QTemporaryDir dir;
        Remote remote = remoteOf(Kind(kind), dir.path());
        QVERIFY(remote.up());
        const Publishing p = settingsFor(remote, dir.path(), password, withCa);
        QVERIFY(p.credentials.ok());
        const tq::Result<tq::TransferMaker> make = tq::transferFor(p.settings, *p.credentials);
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        tq::Publisher publisher(tq::describeTarget(*p.settings.target), *make, told.tell(),
                                [](int) { return 10s; });
        publisher.offer(setOf({{"index.htm", "page"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!told.get().isEmpty(), 30000);
        const QString line = told.get().first();
        QVERIFY2(line.startsWith(
                     QStringLiteral("Publishing to %1 stopped working: %2").arg(remote.url, why)),
                 qPrintable(line));
        QVERIFY(!line.contains(QLatin1String("wr0ngPw")));
        QCOMPARE(filesUnder(remote.site), QStringList());
    }

    void refusedConnectionIsTold() {
        const int port = e2e::freePort(); // nothing listens there
        tq::RemoteSettings remote;
        remote.target =
            tq::parseRemoteTarget(QStringLiteral("http://127.0.0.1:%1/").arg(port)).target;
        const tq::Result<tq::TransferMaker> make = tq::transferFor(remote, tq::Credentials{});
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        tq::Publisher publisher(tq::describeTarget(*remote.target), *make, told.tell(),
                                [](int) { return 10s; });
        publisher.offer(setOf({{"index.htm", "page"}}));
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
