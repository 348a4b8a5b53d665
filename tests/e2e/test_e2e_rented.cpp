// Publishing against servers as hosting companies run them, beside the
// project's own test servers: Apache with mod_dav behind mod_http2 over TLS,
// with a password, started here as its own instance on 127.0.0.1.
#include "e2e_support.h"
#include "publish/publisher.h"
#include "publish/remote_access.h"
#include "settings/remote_settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both locations are fixed, so an Apache installed elsewhere makes apacheAvailable() return false
// and the tests are skipped rather than failed.
constexpr char kApache[] = "/usr/sbin/apache2";
constexpr char kModules[] = "/usr/lib/apache2/modules";

// QVERIFY returns only from this helper: a failed open marks the test as failed, but the caller
// runs on. An existing file is emptied and rewritten in place, so its mode stays.
// correctedCredentialsTaken() needs that, as it sets 0600 once and writes the credentials twice.
void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A file that cannot be opened reads as empty. arrived() can therefore poll for files that are not
// there yet, since no file in setOf() is empty.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Of the modules only mod_http2 is looked for. If another one in startApache()'s list is absent,
// Apache does not start and the test fails on `up`.
bool apacheAvailable() {
    return QFile::exists(kApache) &&
           QFile::exists(QString::fromLatin1(kModules) + "/mod_http2.so") &&
           e2e::missingTools({"openssl"}).isEmpty();
}

// Apache's own instance: WebDAV under /dav/ with Basic and a password,
// HTTP/2 offered first over TLS, every request logged as "METHOD path
// status protocol".
struct Apache {
    // Held by pointer so that the struct can be moved around while the Peer stays where it is.
    std::unique_ptr<e2e::Peer> server;
    int port{0};
    QString root; // /dav/ on disk
    // The certificate is self-signed, so the file the server presents is also the CA file the
    // client is given.
    QByteArray caFile;
    QString log;
    bool up{false};
    // Reads the log afresh on each call, one entry a line, such as "PUT /dav/site/index.htm 201
    // HTTP/2.0". The tests match on the method, on the status between spaces and on the protocol
    // at the end, so they depend on this LogFormat.
    QStringList requests() const {
        return QString::fromUtf8(readAll(log)).split(u'\n', Qt::SkipEmptyParts);
    }
};

// Everything the configuration names, the key, the certificate and the password file, has to be on
// disk before the server starts. Callers check `up` before they use the rest.
Apache startApache(const QString& work, const QByteArray& password) {
    Apache a;
    a.port = e2e::freePort();
    // The slash at the end lets file names be appended directly, as in w + "cert.pem".
    const QByteArray w = QFile::encodeName(work) + '/';
    a.root = work + "/dav";
    a.log = work + "/requests.log";
    QDir().mkpath(a.root);
    QProcess openssl;
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                   "-keyout", work + "/key.pem", "-out", work + "/cert.pem"});
    openssl.waitForFinished();
    a.caFile = w + "cert.pem";
    // "{SHA}" and the base64 of the SHA-1: a form Apache reads without htpasswd.
    writeText(work + "/htpasswd",
              "cam:{SHA}" +
                  QCryptographicHash::hash(password, QCryptographicHash::Sha1).toBase64() + '\n');
    // Each name becomes one line: "http2" gives "LoadModule http2_module
    // /usr/lib/apache2/modules/mod_http2.so".
    QByteArray modules;
    for (const char* m : {"mpm_event", "authz_core", "authn_core", "authn_file", "auth_basic",
                          "authz_user", "dav", "dav_fs", "ssl", "http2"})
        modules += QByteArray("LoadModule ") + m + "_module " + kModules + "/mod_" + m + ".so\n";
    // Apache started as root needs another user for its children. Started by an ordinary user it
    // cannot switch, so the two lines are left out.
    const QByteArray user = ::geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "";
    // HTTP/1.1 stays on offer behind h2. A client that fails to negotiate h2 is still served and
    // shows up in the log as HTTP/1.1, where the test can name it.
    writeText(work + "/apache2.conf",
              modules + user + "ServerRoot " + w + "\nServerName localhost\nListen 127.0.0.1:" +
                  QByteArray::number(a.port) + "\nPidFile " + w + "apache.pid\nErrorLog " + w +
                  "error.log\nLogFormat \"%m %U %>s %H\" requests\nCustomLog " +
                  QFile::encodeName(a.log) + " requests\nDavLockDB " + w +
                  "davlock\nMutex file:" + w +
                  "\nProtocols h2 http/1.1\nSSLEngine on\n"
                  "SSLCertificateFile " +
                  w + "cert.pem\nSSLCertificateKeyFile " + w + "key.pem\nDocumentRoot " + w +
                  "\n<Directory " + QFile::encodeName(a.root) +
                  ">\n Dav On\n AuthType Basic\n AuthName cams\n AuthUserFile " + w +
                  "htpasswd\n Require valid-user\n</Directory>\n");
    // Its children run as nobody, and write there.
    QProcess::execute("chmod", {"-R", "a+rwX", work});
    // With -X Apache does not detach, so the process that Peer holds is the server itself.
    a.server = std::make_unique<e2e::Peer>(QString::fromLatin1(kApache),
                                           QStringList{"-X", "-f", work + "/apache2.conf"});
    a.up = e2e::waitForPort(a.port, 10000);
    // The error log is printed here because it goes away with the test's temporary folder.
    if (!a.up)
        qWarning("apache: %s", readAll(work + "/error.log").constData());
    return a;
}

// The same version always gives the same bytes, so arrived() can rebuild a set to compare with.
// Picture 2 of version 1 is "picture 2 version 1" followed by 200000 times 'c'. That is more than
// HTTP/2's default window of 65535 bytes.
tq::PublishSet setOf(int version) {
    tq::PublishSet set;
    for (int n = 1; n <= 3; ++n)
        set.files.push_back(tq::publishFile(QStringLiteral("Images/TmpImg%1.jpg").arg(n),
                                            QByteArray("picture ") + QByteArray::number(n) +
                                                " version " + QByteArray::number(version) +
                                                QByteArray(200000, char('a' + n))));
    set.files.push_back(tq::publishFile(QStringLiteral("index.htm"),
                                        "<html>set " + QByteArray::number(version) + "</html>\n"));
    return set;
}

// Collects the lines reported by RemoteAccess and Publisher. The mutex allows them to come from
// another thread than the test's.
struct Told {
    std::mutex mutex;
    QStringList lines;
    // The callback keeps a pointer to this object, so Told must outlive whatever holds the
    // callback. The tests declare it before the access and the publisher, which are then destroyed
    // first.
    tq::SetWorker::Tell tell() {
        return [this](const QString& line) {
            const std::lock_guard lock(mutex);
            lines << line;
        };
    }
    QStringList all() {
        const std::lock_guard lock(mutex);
        return lines;
    }
};

// Looks at the server's disk, not over HTTP. A file that is missing, half written or of another
// version makes it false, so it can be polled during an upload.
bool arrived(const QString& site, int version) {
    const tq::PublishSet set = setOf(version);
    for (const tq::PublishFile& f : set.files)
        if (readAll(site + u'/' + f.name) != f.bytes)
            return false;
    return true;
}

} // namespace

class TestE2ERented : public QObject {
    Q_OBJECT
  private slots:
    void http2WebDavWithPassword_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("the folder there") << QStringLiteral("site");
        QTest::newRow("two levels missing") << QStringLiteral("site/cams/north");
    }
    // Every PUT over HTTP/2 with a password, the folders made level by
    // level, and the password sent at once after the server asked once.
    void http2WebDavWithPassword() {
        QFETCH(QString, folder);
        if (!apacheAvailable())
            QSKIP("needs Apache with mod_http2 (tools/install-deps --servers apache2) and openssl");
        QTemporaryDir dir;
        const Apache apache = startApache(dir.path(), "s3cret");
        QVERIFY(apache.up);
        // Only "site" is made in both rows, which leaves "cams" and "north" to the publisher. The
        // chmod is repeated because this folder is newer than the one in startApache().
        QDir().mkpath(apache.root + "/site");
        QProcess::execute("chmod", {"-R", "a+rwX", apache.root});
        const QString secrets = dir.path() + "/credentials";
        writeText(secrets, "user=cam\npassword=s3cret\n");
        ::chmod(QFile::encodeName(secrets).constData(), 0600);
        tq::RemoteSettings settings;
        settings.target =
            tq::parseRemoteTarget(
                QStringLiteral("https://127.0.0.1:%1/dav/%2/").arg(apache.port).arg(folder))
                .target;
        settings.caFile = apache.caFile;
        // Apache may read it, but only the user change it, as any CA file.
        QCOMPARE(::chmod(settings.caFile.constData(), 0644), 0);
        settings.credentialsFile = QFile::encodeName(secrets);
        Told told;
        const tq::Result<std::shared_ptr<tq::RemoteAccess>> access =
            tq::RemoteAccess::open(settings, told.tell());
        QVERIFY(access);
        {
            tq::Publisher publisher(QStringLiteral("apache"), (*access)->transfers(), told.tell());
            publisher.offer(setOf(1));
            QVERIFY2(publisher.waitUntilIdle(std::chrono::seconds(20)),
                     qPrintable(told.all().join(u'\n')));
            // Success is silent: any line told here is a problem, and is printed as the failure
            // message.
            QVERIFY2(told.all().isEmpty(), qPrintable(told.all().join(u'\n')));
            // The second set has the same names with other bytes, so it has to replace files that
            // already exist.
            publisher.offer(setOf(2));
            QVERIFY2(publisher.waitUntilIdle(std::chrono::seconds(20)),
                     qPrintable(told.all().join(u'\n')));
            QVERIFY2(told.all().isEmpty(), qPrintable(told.all().join(u'\n')));
        }
        QVERIFY(arrived(apache.root + u'/' + folder, 2));
        const QStringList requests = apache.requests();
        // Without this check the loop below would pass on an empty list.
        QVERIFY2(!requests.filter(QStringLiteral("PUT ")).isEmpty(),
                 qPrintable(requests.join(u'\n')));
        for (const QString& r : requests.filter(QStringLiteral("PUT ")))
            QVERIFY2(r.endsWith(QLatin1String("HTTP/2.0")), qPrintable(r));
        // The first request learns the way; none after it is refused.
        QVERIFY2(requests.filter(QStringLiteral(" 401 ")).size() <= 1,
                 qPrintable(requests.join(u'\n')));
    }

    // The password corrected while the program runs: the next retry uses it,
    // and says once that it does.
    void correctedCredentialsTaken() {
        if (!apacheAvailable())
            QSKIP("needs Apache with mod_http2 (tools/install-deps --servers apache2) and openssl");
        QTemporaryDir dir;
        const Apache apache = startApache(dir.path(), "s3cret");
        QVERIFY(apache.up);
        QDir().mkpath(apache.root + "/site");
        QProcess::execute("chmod", {"-R", "a+rwX", apache.root});
        const QString secrets = dir.path() + "/credentials";
        writeText(secrets, "user=cam\npassword=wr0ng\n");
        ::chmod(QFile::encodeName(secrets).constData(), 0600);
        tq::RemoteSettings settings;
        settings.target =
            tq::parseRemoteTarget(QStringLiteral("https://127.0.0.1:%1/dav/site/").arg(apache.port))
                .target;
        settings.caFile = apache.caFile;
        // Apache may read it, but only the user change it, as any CA file.
        QCOMPARE(::chmod(settings.caFile.constData(), 0644), 0);
        settings.credentialsFile = QFile::encodeName(secrets);
        Told told;
        const tq::Result<std::shared_ptr<tq::RemoteAccess>> access =
            tq::RemoteAccess::open(settings, told.tell());
        // Opening succeeds although the password is wrong; the refusal comes only with the first
        // transfer.
        QVERIFY(access);
        std::atomic<int> attempts{0};
        // The callback stands in for the publisher's own delays: it counts the failures and asks
        // for a retry after 100 ms.
        tq::Publisher publisher(QStringLiteral("apache"), (*access)->transfers(), told.tell(),
                                [&](int) {
                                    ++attempts;
                                    return std::chrono::milliseconds(100);
                                });
        publisher.offer(setOf(1));
        // Two failed attempts with still one line told show that a repeated failure is not
        // reported again.
        QTRY_VERIFY_WITH_TIMEOUT(attempts >= 2, 30000);
        QCOMPARE(told.all().size(), 1);
        QVERIFY2(told.all()[0].contains(QLatin1String("authentication failed")),
                 qPrintable(told.all()[0]));
        writeText(secrets, "user=cam\npassword=s3cret\n");
        QTRY_VERIFY_WITH_TIMEOUT(arrived(apache.root + "/site", 1), 30000);
        // The last line may come after the files are on disk, so it is waited for separately. The
        // three lines are the failure, the changed credentials and the recovery.
        QTRY_COMPARE_WITH_TIMEOUT(told.all().size(), 3, 10000);
        QCOMPARE(told.all()[1], QStringLiteral("Publishing to %1 now uses the changed \"%2\"")
                                    .arg(tq::describeTarget(*settings.target), secrets));
        QVERIFY2(told.all()[2].endsWith(QLatin1String("works again")), qPrintable(told.all()[2]));
    }
};

QTEST_MAIN(TestE2ERented)
#include "test_e2e_rented.moc"
