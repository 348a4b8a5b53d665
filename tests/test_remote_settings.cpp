// The [Remote] keys: which URLs name a target and what they name, the
// reasons for the others (never repeating a password), and a settings file
// without them publishing nothing.
#include "settings/ini_file.h"
#include "settings/remote_settings.h"

#include <QTest>

using tq::RemoteKind;

class TestRemoteSettings : public QObject {
    Q_OBJECT
  private slots:
    void targets_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("folder"); // the S3 prefix for s3://
        QTest::addColumn<QString>("why");    // part of the reason when not ok
        const auto row = [](const char* name, const char* url, RemoteKind kind, const char* host,
                            int port, const char* user, const char* folder) {
            QTest::newRow(name) << QString::fromUtf8(url) << true << int(kind) << host << port
                                << user << folder << QString();
        };
        const auto bad = [](const char* name, const char* url, const char* why) {
            QTest::newRow(name) << QString::fromUtf8(url) << false << 0 << QString() << 0
                                << QString() << QString() << QString::fromUtf8(why);
        };
        row("sftp with user and port", "sftp://cam@example.org:2222/var/www/", RemoteKind::Sftp,
            "example.org", 2222, "cam", "/var/www/");
        row("ftp, folder without end slash", "ftp://host/pub/cams", RemoteKind::Ftp, "host", 0, "",
            "/pub/cams/");
        row("ftps", "ftps://u@127.0.0.1/", RemoteKind::Ftps, "127.0.0.1", 0, "u", "/");
        row("webdav over https, no folder", "https://dav.example.org", RemoteKind::WebDav,
            "dav.example.org", 0, "", "/");
        row("webdav, encoded blank", "http://h:8080/my%20cams/", RemoteKind::WebDav, "h", 8080, "",
            "/my cams/");
        row("scheme in capitals", "FTP://host/x/", RemoteKind::Ftp, "host", 0, "", "/x/");
        row("s3 bucket and prefix", "s3://pictures/site/cams", RemoteKind::S3, "", 0, "",
            "site/cams/");
        row("s3 bucket alone", "s3://pictures", RemoteKind::S3, "", 0, "", "");
        bad("not a URL", "just some text", "not a URL");
        bad("unknown scheme", "gopher://host/", "\"gopher://\" is none of");
        bad("password in the URL", "ftp://cam:s3cretPw@host/", "credentials file");
        bad("no host", "ftp:///folder/", "no host");
        bad("a folder with ..", "sftp://u@h/www/../etc/", "\"..\"");
        bad("a query", "https://h/dav/?x=1", "query");
        bad("s3 with a port", "s3://bucket:9000/x/", "S3 endpoint");
    }
    void targets() {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        const tq::ParsedTarget parsed = tq::parseRemoteTarget(url);
        QCOMPARE(bool(parsed.target), ok);
        if (!ok) {
            QFETCH(QString, why);
            QVERIFY2(parsed.why.contains(why), qPrintable(parsed.why));
            QVERIFY2(!parsed.why.contains(QLatin1String("s3cretPw")), qPrintable(parsed.why));
            return;
        }
        QFETCH(int, kind);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, folder);
        QCOMPARE(int(parsed.target->kind), kind);
        QCOMPARE(parsed.target->host, host);
        QCOMPARE(parsed.target->port, port);
        QCOMPARE(parsed.target->user, user);
        QCOMPARE(parsed.target->folder, folder);
        // What messages show names the same target again.
        QCOMPARE(tq::parseRemoteTarget(tq::describeTarget(*parsed.target)).target, parsed.target);
    }

    void keys_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("publishes");
        QTest::addColumn<QString>("complaint"); // part of the one complaint, "" for none
        QTest::newRow("no [Remote]: nothing leaves this machine")
            << QByteArray("[Misc]\nHow many images=3\n") << false << QString();
        QTest::newRow("an empty Publish to")
            << QByteArray("[Remote]\nPublish to=\n") << false << QString();
        QTest::newRow("ftps with credentials")
            << QByteArray("[Remote]\nPublish to=ftps://cam@h/www/\nCredentials file=/x/c\n") << true
            << QString();
        QTest::newRow("sftp without its key files")
            << QByteArray("[Remote]\nPublish to=sftp://cam@h/www/\n") << false
            << QStringLiteral("needs \"Key file\" and \"Known hosts file\"");
        // Without its known hosts no server could be trusted; without its
        // key the user could not log in.
        QTest::newRow("sftp with a key file alone")
            << QByteArray("[Remote]\nPublish to=sftp://cam@h/www/\nKey file=/x/id\n") << false
            << QStringLiteral("needs \"Key file\" and \"Known hosts file\"");
        QTest::newRow("sftp with a known-hosts file alone")
            << QByteArray("[Remote]\nPublish to=sftp://cam@h/www/\nKnown hosts file=/x/kh\n")
            << false << QStringLiteral("needs \"Key file\" and \"Known hosts file\"");
        QTest::newRow("sftp with both")
            << QByteArray("[Remote]\nPublish to=sftp://cam@h/www/\nKey file=/x/id\n"
                          "Known hosts file=/x/kh\n")
            << true << QString();
        QTest::newRow("s3 without its region")
            << QByteArray("[Remote]\nPublish to=s3://b/p/\nCredentials file=/x/c\n") << false
            << QStringLiteral("needs \"S3 region\"");
        QTest::newRow("s3 with an endpoint that is no http")
            << QByteArray("[Remote]\nPublish to=s3://b/p/\nCredentials file=/x/c\n"
                          "S3 region=us-east-1\nS3 endpoint=ftp://h/\n")
            << false << QStringLiteral("\"S3 endpoint\" must be http");
        QTest::newRow("a password given in the URL")
            << QByteArray("[Remote]\nPublish to=ftp://u:s3cretPw@h/\n") << false
            << QStringLiteral("put it in the credentials file");
    }
    void keys() {
        QFETCH(QByteArray, ini);
        QFETCH(bool, publishes);
        QFETCH(QString, complaint);
        std::vector<tq::Notice> notices;
        const tq::RemoteSettings r = tq::readRemoteSettings(tq::IniDocument::parse(ini), notices);
        QCOMPARE(bool(r.target), publishes);
        QCOMPARE(r.complaints.size(), complaint.isEmpty() ? 0 : 1);
        QCOMPARE(notices.size(), size_t(r.complaints.size()));
        if (!complaint.isEmpty()) {
            QVERIFY2(r.complaints[0].contains(complaint), qPrintable(r.complaints[0]));
            QVERIFY(r.complaints[0].contains(QLatin1String("the page is published only here")));
            QVERIFY(!r.complaints[0].contains(QLatin1String("s3cretPw")));
        }
    }

    // S3 goes over TLS unless the endpoint given says http://: AWS's own
    // endpoint, where none is given, is https.
    void s3Tls_data() {
        QTest::addColumn<QByteArray>("endpoint"); // "" for none
        QTest::addColumn<bool>("tls");
        QTest::newRow("no endpoint: AWS") << QByteArray() << true;
        QTest::newRow("an https endpoint") << QByteArray("https://s3.example.org") << true;
        QTest::newRow("HTTPS in capitals") << QByteArray("HTTPS://s3.example.org:9000") << true;
        QTest::newRow("an http endpoint") << QByteArray("http://127.0.0.1:9000") << false;
    }
    void s3Tls() {
        QFETCH(QByteArray, endpoint);
        QFETCH(bool, tls);
        QByteArray ini =
            "[Remote]\nPublish to=s3://b/p/\nCredentials file=/x/c\nS3 region=eu-west-1\n";
        if (!endpoint.isEmpty())
            ini += "S3 endpoint=" + endpoint + "\n";
        std::vector<tq::Notice> notices;
        const tq::RemoteSettings r = tq::readRemoteSettings(tq::IniDocument::parse(ini), notices);
        QVERIFY2(r.target, qPrintable(r.complaints.join(u'\n')));
        QCOMPARE(r.target->tls, tls);
    }
};

QTEST_GUILESS_MAIN(TestRemoteSettings)
#include "test_remote_settings.moc"
