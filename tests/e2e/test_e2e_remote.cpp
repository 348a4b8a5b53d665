// Publishing to real remotes on 127.0.0.1: nginx with WebDAV (with and
// without a password) and vsftpd with explicit TLS. What a crash left there
// is removed and nothing else; the page and the pictures arrive whole, and
// only what changed is sent again; a wrong password, a certificate that does
// not verify and a refused connection are each told with their reason.
// Servers of the test's own stand in for what real ones do only now and
// then: say nothing, trickle, redirect, offer no TLS, or make no folder on
// the way.
#include "e2e_support.h"
#include "loopback_servers.h"
#include "platform/temporary_name.h"
#include "publish/credentials.h"
#include "publish/publisher.h"
#include "publish/transfer.h"
#include "settings/remote_settings.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <mutex>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// How a server is started, again and again on the same port and folder.
struct Launch {
    QString program;
    QStringList args;
    int port{0}; // where it listens
    bool captureStderr{false};
};

// A remote server over a folder of this machine, with what the program is
// told to publish there.
struct Remote {
    // In turn, each once the one before answers: the server, then what
    // stands in front of it.
    std::vector<Launch> launches;
    std::vector<std::unique_ptr<e2e::Peer>> peers;
    std::shared_ptr<e2e::LoopbackServer> fake; // instead of the launches
    int port{0};
    QString site;      // the folder on disk the target names
    QString url;       // "Publish to"
    QByteArray caFile; // the server's certificate, for a CA file
    Remote() = default;
    Remote(Remote&&) = default;
    Remote& operator=(Remote&&) = default;
    // Sessions too, which left the server's group: none outlives a test.
    ~Remote() { kill(); }
    void start() {
        for (const Launch& l : launches) {
            if (!peers.empty())
                e2e::waitForPort(launches[peers.size() - 1].port, 10000);
            peers.push_back(std::make_unique<e2e::Peer>(
                l.program, l.args, QProcessEnvironment::systemEnvironment(), l.captureStderr));
        }
    }
    bool up() const { return e2e::waitForPort(port, 10000); }
    void signalAll(int signal) {
        for (const auto& peer : peers)
            peer->signalAll(signal);
    }
    // As a machine that goes away: no process of the server says goodbye.
    void kill() {
        signalAll(SIGSTOP); // nothing forks while the tree is read again
        signalAll(SIGKILL);
        peers.clear();
    }
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Installed by tools/test with npm into the build tree.
QString s3rverPath() {
    return QStringLiteral(TQ_S3RVER_PATH);
}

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
    r.launches = {{QStringLiteral("nginx"),
                   {"-c", work + "/nginx.conf", "-p", QString::fromUtf8(w)},
                   r.port}};
    r.start();
    return r;
}

// vsftpd, anonymous, with TLS required before the login and for every
// transfer (a certificate of its own for localhost, or for `certifiedName`).
// Anonymous writers are the user "ftp": the site folder is theirs.
Remote ftpsServer(const QString& work, const QString& certifiedName = QStringLiteral("localhost")) {
    Remote r;
    r.port = e2e::freePort();
    const QByteArray w = QFile::encodeName(work) + '/';
    QDir().mkpath(work + "/empty");
    QDir().mkpath(work + "/ftp/site");
    QProcess openssl; // what it prints of the key it makes says nothing here
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=" + certifiedName, "-addext",
                              certifiedName == QLatin1String("localhost")
                                  ? QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")
                                  : "subjectAltName=DNS:" + certifiedName,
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
    // By name: Schannel matches a certificate's names, never its addresses.
    r.url = QStringLiteral("ftps://localhost:%1/site/").arg(r.port);
    r.caFile = w + "cert.pem";
    r.launches = {{QStringLiteral("vsftpd"), {work + "/vsftpd.conf"}, r.port}};
    r.start();
    return r;
}

bool quietly(const QString& program, const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// OpenSSH's sshd with its own host key, taking one user key for this user;
// the known-hosts line and the key are where the settings name them.
Remote sftpServer(const QString& work) {
    Remote r;
    r.port = e2e::freePort();
    const QByteArray w = QFile::encodeName(work) + '/';
    QDir().mkpath(work + "/sftp/site");
    QDir().mkpath(QStringLiteral("/run/sshd")); // its privilege separation
    quietly("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", work + "/host_key"});
    quietly("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", work + "/user_key"});
    quietly("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", work + "/other_key"});
    QFile::copy(work + "/user_key.pub", work + "/authorized_keys");
    // "type key comment" as ssh-keygen wrote it; the host as sshd serves it.
    const QByteArray hostKey = readAll(work + "/host_key.pub").trimmed();
    writeText(work + "/known_hosts",
              "[127.0.0.1]:" + QByteArray::number(r.port) + ' ' + hostKey + '\n');
    const QByteArray otherKey = readAll(work + "/other_key.pub").trimmed();
    writeText(work + "/changed_known_hosts",
              "[127.0.0.1]:" + QByteArray::number(r.port) + ' ' + otherKey + '\n');
    // A known-hosts file there, trusting another host alone.
    writeText(work + "/other_host_known_hosts", "cams.example.org " + otherKey + '\n');
    writeText(work + "/sshd_config",
              "Port " + QByteArray::number(r.port) + "\nListenAddress 127.0.0.1\nHostKey " + w +
                  "host_key\nPidFile " + w + "sshd.pid\nAuthorizedKeysFile " + w +
                  "authorized_keys\nStrictModes no\nPasswordAuthentication no\n"
                  "KbdInteractiveAuthentication no\nUsePAM no\nPermitRootLogin "
                  "prohibit-password\nSubsystem sftp internal-sftp\n");
    r.site = work + "/sftp/site";
    const passwd* me = ::getpwuid(::geteuid());
    r.url = QStringLiteral("sftp://%1@127.0.0.1:%2%3/")
                .arg(QString::fromUtf8(me ? me->pw_name : "root"))
                .arg(r.port)
                .arg(r.site);
    r.launches = {{QStringLiteral("/usr/sbin/sshd"),
                   {"-D", "-e", "-f", work + "/sshd_config"},
                   r.port,
                   true}};
    r.start();
    return r;
}

// Between the front and s3rver: one request at a time reaches s3rver, and
// a PUT is answered only once its object on disk is the body sent. s3rver
// rewrites an object in place and answers before it is all written, so that
// a GET beside a PUT gets part of the object (or hangs), where S3 gives the
// old object or the new one, whole.
//   node -e GATE LISTEN_PORT S3RVER_PORT S3RVER_FOLDER
constexpr char kWholeObjects[] = R"(
'use strict';
const http = require('http');
const fs = require('fs');
const [listen, backend, store] = process.argv.slice(1);
const holds = (file, body) => new Promise((done) => {
  const look = () => fs.readFile(file, (e, held) =>
    (!e && held.equals(body) ? done() : setTimeout(look, 1)));
  look();
});
let turn = Promise.resolve();
http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    turn = turn.then(() => new Promise((done) => {
      const out = http.request(
        { host: '127.0.0.1', port: backend, method: req.method, path: req.url, headers: req.headers },
        (answer) => {
          const parts = [];
          answer.on('data', (c) => parts.push(c));
          answer.on('end', async () => {
            const key = decodeURIComponent(req.url.split('?')[0]);
            if (req.method === 'PUT' && answer.statusCode === 200)
              await holds(store + key + '._S3rver_object', body);
            res.writeHead(answer.statusCode, answer.headers);
            res.end(Buffer.concat(parts));
            done();
          });
        });
      out.on('error', () => { res.writeHead(502); res.end(); done(); });
      out.end(body);
    }));
  });
}).listen(Number(listen), '127.0.0.1');
)";

// s3rver from npm, which stores as S3 does, with the bucket "cams" made at
// its start; objects are kept on disk as "<key>._S3rver_object". It checks no
// version 4 signature, so a front of the tests' own checks each request's
// signature and body digest against the one key pair, as S3 does.
constexpr char kS3Key[] = "S3RVER";
Remote s3Server(const QString& work) {
    Remote r;
    r.port = e2e::freePort();
    const int storePort = e2e::freePort(), gatePort = e2e::freePort();
    QDir().mkpath(work + "/s3");
    r.site = work + "/s3/cams/site";
    r.url = QStringLiteral("s3://cams/site/");
    r.launches = {{s3rverPath(),
                   {"-d", work + "/s3", "-a", "127.0.0.1", "-p", QString::number(storePort),
                    "--silent", "--configure-bucket", "cams"},
                   storePort},
                  {QStringLiteral("node"),
                   {"-e", QString::fromUtf8(kWholeObjects), QString::number(gatePort),
                    QString::number(storePort), work + "/s3"},
                   gatePort},
                  {QStringLiteral("node"),
                   {QStringLiteral(TQ_E2E_SOURCE_DIR "/s3_signature_check.js"),
                    QString::number(r.port), QString::number(gatePort), kS3Key, kS3Key},
                   r.port}};
    r.start();
    return r;
}

// WebDAV by the test's own server, which makes no folder on the way (as
// Apache does): a missing one is 409 Conflict.
Remote strictDavServer(const QString& work) {
    Remote r;
    QDir().mkpath(work + "/strict/site");
    r.fake = std::make_shared<e2e::LoopbackServer>(e2e::strictDav(work + "/strict"));
    r.port = r.fake->port();
    r.site = work + "/strict/site";
    r.url = QStringLiteral("http://127.0.0.1:%1/site/").arg(r.port);
    return r;
}

enum class Kind { Dav, DavWithPassword, Ftps, Sftp, S3, StrictDav };

// What is wrong with the settings the user wrote, or the server, or "None".
enum class Flaw {
    None,
    WrongPassword,
    NoCaFile,
    CertificateForAnotherName,
    UnknownHostKey,
    HostNotInKnownHosts,
    ChangedHostKey,
    KeyNotTaken,
    KeyFileOthersMayRead,
    // The server trusted by the system's known hosts alone, not the settings'.
    TrustedOnlyBySystem,
    // ssh settings of the user's and the system's own, which would break it.
    SshConfigElsewhere,
};

Remote remoteOf(Kind kind, const QString& work, Flaw flaw = Flaw::None) {
    switch (kind) {
    case Kind::Dav:
        return davServer(work);
    case Kind::DavWithPassword:
        return davServer(work, "s3cret");
    case Kind::Ftps:
        return ftpsServer(work, flaw == Flaw::CertificateForAnotherName
                                    ? QStringLiteral("wrong.example")
                                    : QStringLiteral("localhost"));
    case Kind::StrictDav:
        return strictDavServer(work);
    case Kind::Sftp:
        return sftpServer(work);
    case Kind::S3:
        return s3Server(work);
    }
    return {};
}

// Skipped without the server's tools (or root for vsftpd), failed on CI.
#define REQUIRE_SERVER(kind)                                                                       \
    do {                                                                                           \
        if (!serverAvailable(kind)) {                                                              \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL("needs root, nginx with dav-ext, vsftpd, openssl, sshd and s3rver");         \
            QSKIP("needs root, nginx with dav-ext, vsftpd, openssl, sshd and s3rver");             \
        }                                                                                          \
    } while (0)

bool serverAvailable(Kind kind) {
    if (kind == Kind::Ftps) {
        if (!e2e::missingTools({"vsftpd", "openssl"}).isEmpty() || ::geteuid() != 0)
            return false;
        return true;
    }
    if (kind == Kind::Sftp)
        return QFile::exists("/usr/sbin/sshd") && e2e::missingTools({"ssh-keygen"}).isEmpty() &&
               ::geteuid() == 0;
    if (kind == Kind::S3)
        return QFileInfo(s3rverPath()).isExecutable() && e2e::missingTools({"node"}).isEmpty();
    if (kind == Kind::StrictDav)
        return true;
    return e2e::missingTools({"nginx"}).isEmpty() &&
           QFile::exists("/usr/lib/nginx/modules/ngx_http_dav_ext_module.so");
}

// The settings and credentials file a user would write for `r`.
struct Publishing {
    tq::RemoteSettings settings;
    tq::Result<tq::Credentials> credentials{tq::Credentials{}};
};
Publishing settingsFor(Kind kind, const Remote& r, const QString& work, Flaw flaw = Flaw::None) {
    Publishing p;
    p.settings.target = tq::parseRemoteTarget(r.url).target;
    if (flaw != Flaw::NoCaFile)
        p.settings.caFile = r.caFile;
    QByteArray secrets;
    if (kind == Kind::DavWithPassword)
        secrets =
            "user=cam\npassword=" + QByteArray(flaw == Flaw::WrongPassword ? "wr0ngPw" : "s3cret") +
            "\n";
    if (kind == Kind::S3) {
        p.settings.s3Region = QStringLiteral("us-east-1");
        p.settings.s3Endpoint = QStringLiteral("http://127.0.0.1:%1").arg(r.port);
        p.settings.target->tls = false;
        secrets = "access key=" + QByteArray(kS3Key) +
                  "\nsecret key=" + QByteArray(flaw == Flaw::WrongPassword ? "wr0ngPw" : kS3Key) +
                  "\n";
    }
    if (kind == Kind::Sftp) {
        const QByteArray w = QFile::encodeName(work) + '/';
        p.settings.keyFile = w + (flaw == Flaw::KeyNotTaken ? "other_key" : "user_key");
        p.settings.knownHostsFile =
            w + (flaw == Flaw::UnknownHostKey   ? "no_known_hosts"
                 : flaw == Flaw::ChangedHostKey ? "changed_known_hosts"
                 : flaw == Flaw::HostNotInKnownHosts || flaw == Flaw::TrustedOnlyBySystem
                     ? "other_host_known_hosts"
                     : "known_hosts");
        ::chmod(p.settings.keyFile.constData(), flaw == Flaw::KeyFileOthersMayRead ? 0644 : 0600);
    }
    if (!secrets.isEmpty()) {
        const QString file = work + "/credentials";
        writeText(file, secrets);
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

QStringList filesUnderDisk(const QString& root);

// The names published under `root` (s3rver's objects by their keys).
QStringList filesUnder(const QString& root) {
    QStringList names;
    for (QString name : filesUnderDisk(root)) {
        // Beside each object s3rver keeps files of its own about it.
        if (name.endsWith(QLatin1String("._S3rver_object")))
            name.chop(int(qstrlen("._S3rver_object")));
        else if (name.contains(QLatin1String("._S3rver_")))
            continue;
        names << name;
    }
    return names;
}

// A published file's bytes, for s3rver from its object.
QByteArray published(const QString& site, const QString& name) {
    const QString object = site + u'/' + name + QLatin1String("._S3rver_object");
    return readFile(QFile::exists(object) ? object : site + u'/' + name);
}

QStringList filesUnderDisk(const QString& root) {
    QStringList names;
    QDir dir(root);
    for (const QFileInfo& i :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (i.isDir())
            for (const QString& n : filesUnderDisk(i.filePath()))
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

// Plain nginx serving `root` (no WebDAV), as a web host serves what was
// published there.
struct WebServer {
    std::unique_ptr<e2e::Peer> server;
    int port{0};
};
WebServer webServerOver(const QString& root, const QString& work) {
    WebServer web;
    web.port = e2e::freePort();
    const QByteArray w = QFile::encodeName(work) + "/web-", tmp = w + "tmp";
    QDir().mkpath(QString::fromUtf8(tmp));
    writeText(work + "/web-nginx.conf",
              "daemon off;\nmaster_process off;\npid " + w + "nginx.pid;\nerror_log " + w +
                  "error.log;\nevents {}\nhttp {\n access_log off;\n client_body_temp_path " + tmp +
                  ";\n proxy_temp_path " + tmp + ";\n fastcgi_temp_path " + tmp +
                  ";\n uwsgi_temp_path " + tmp + ";\n scgi_temp_path " + tmp +
                  ";\n server {\n  listen 127.0.0.1:" + QByteArray::number(web.port) +
                  ";\n  root " + QFile::encodeName(root) + ";\n }\n}\n");
    web.server = std::make_unique<e2e::Peer>(
        QStringLiteral("nginx"), QStringList{"-c", work + "/web-nginx.conf", "-p", work});
    return web;
}

// A page of `pictures` pictures as the program makes one: each shown with a
// caption that names its version. With `periods` 3, picture n changes every
// first, second or third set, so that some are sent at every set and some
// are not; with 1 all change at every set.
struct Sets {
    int pictures;
    qsizetype pictureSize;
    int periods{3};
    int versionIn(int picture, int set) const { return set - set % (1 + (picture - 1) % periods); }
    static QString nameOf(int picture) {
        return QStringLiteral("Images/TmpImg%1.jpg").arg(picture, 2, 10, QChar(u'0'));
    }
    // Bytes that name their picture and version and differ at every place
    // from another version's: a cut or a mix of two never matches a whole.
    QByteArray picture(int picture, int version) const {
        const QByteArray head =
            nameOf(picture).toUtf8() + " version " + QByteArray::number(version) + '\n';
        const QByteArray fill = QByteArray::number(version) + '.' + QByteArray::number(picture) +
                                char('a' + version % 26) + ';';
        return (head + fill.repeated(pictureSize / fill.size() + 1)).left(pictureSize);
    }
    QByteArray page(int set) const {
        QByteArray page = "<html><body><h1>Set " + QByteArray::number(set) + "</h1>\n";
        for (int n = 1; n <= pictures; ++n)
            page += "<p><img src=\"" + nameOf(n).toUtf8() + "\"> " + nameOf(n).toUtf8() +
                    " version " + QByteArray::number(versionIn(n, set)) + "</p>\n";
        return page + "</body></html>\n";
    }
    tq::PublishSet set(int set) const {
        tq::PublishSet s;
        for (int n = 1; n <= pictures; ++n)
            s.files.push_back(tq::publishFile(nameOf(n), picture(n, versionIn(n, set))));
        s.files.push_back(tq::publishFile(QStringLiteral("index.htm"), page(set)));
        return s;
    }
    // The set a page names, or -1 when the bytes are not a whole page.
    int setOfPage(const QByteArray& bytes) const {
        const qsizetype at = bytes.indexOf("<h1>Set ");
        if (at < 0)
            return -1;
        const int set = bytes.mid(at + 8, bytes.indexOf('<', at + 8) - at - 8).toInt();
        return bytes == page(set) ? set : -1;
    }
    // The version whole bytes of picture `n` are, or -1.
    int versionOfPicture(int n, const QByteArray& bytes) const {
        const QByteArray head = nameOf(n).toUtf8() + " version ";
        if (!bytes.startsWith(head))
            return -1;
        bool ok = false;
        const int version = bytes.mid(head.size(), bytes.indexOf('\n') - head.size()).toInt(&ok);
        return ok && bytes == picture(n, version) ? version : -1;
    }
    QStringList names() const {
        QStringList all{QStringLiteral("index.htm")};
        for (int n = 1; n <= pictures; ++n)
            all << nameOf(n);
        all.sort();
        return all;
    }
    // What is on `r` is set `set`, whole.
    bool isOn(const Remote& r, int set) const {
        if (published(r.site, QStringLiteral("index.htm")) != page(set))
            return false;
        for (int n = 1; n <= pictures; ++n)
            if (published(r.site, nameOf(n)) != picture(n, versionIn(n, set)))
                return false;
        return true;
    }
};

struct Fetched {
    int status{0};
    QByteArray body;
};

// `urls` by one curl, each begun after the one before has ended.
QList<Fetched> fetchInTurn(const QStringList& urls, const QStringList& options,
                           const QString& scratch) {
    QStringList args{"-s", "--max-time", "60", "-w", "%{http_code}\n"};
    args << options;
    for (int i = 0; i < urls.size(); ++i) {
        const QString file = scratch + u'/' + QString::number(i);
        QFile::remove(file);
        args << "-o" << file << urls[i];
    }
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    curl.waitForFinished(120000);
    const QList<QByteArray> codes = curl.readAllStandardOutput().split('\n');
    QList<Fetched> fetched;
    for (int i = 0; i < urls.size(); ++i)
        fetched.append({i < codes.size() ? codes[i].toInt() : 0,
                        readAll(scratch + u'/' + QString::number(i))});
    return fetched;
}

// The program's temporary names under `site`.
QStringList leftoversUnder(const QString& site) {
    QStringList found;
    for (const QString& name : filesUnderDisk(site)) {
        const QByteArray base = name.mid(name.lastIndexOf(u'/') + 1).toUtf8();
        if (tq::fs::isRemoteLeftoverName(std::string_view(base.constData(), size_t(base.size()))))
            found << name;
    }
    return found;
}

// What the system says of the names in the folders a server writes: each
// name removed or moved away from one ("NAME") and each moved to one
// ("> NAME"), as it happens.
class FolderEvents {
  public:
    explicit FolderEvents(const QStringList& folders)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const QString& folder : folders)
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~FolderEvents() { ::close(m_fd); }
    // What happened until now: the system queues it as each call returns.
    QStringList seen() const {
        QStringList events;
        alignas(inotify_event) char buf[64 * 1024];
        for (ssize_t n; (n = ::read(m_fd, buf, sizeof buf)) > 0;)
            for (const char* at = buf; at < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if (e->len > 0)
                    events << ((e->mask & IN_MOVED_TO) ? QStringLiteral("> ") : QString()) +
                                  QFile::decodeName(e->name);
                at += sizeof(inotify_event) + e->len;
            }
        return events;
    }

  private:
    int m_fd;
};

} // namespace

class TestE2ERemote : public QObject {
    Q_OBJECT
  private slots:
    void publishes_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("WebDAV") << int(Kind::Dav);
        QTest::newRow("WebDAV with a password") << int(Kind::DavWithPassword);
        QTest::newRow("FTPS") << int(Kind::Ftps);
        QTest::newRow("SFTP") << int(Kind::Sftp);
        QTest::newRow("S3") << int(Kind::S3);
    }
    void publishes() {
        QFETCH(int, kind);
        REQUIRE_SERVER(Kind(kind));
        QTemporaryDir dir;
        Remote remote = remoteOf(Kind(kind), dir.path());
        // What a crash left, and what is someone else's. One upload
        // replaces an S3 object at once, so it never leaves any.
        QStringList expected{"Images/TmpImg01.jpg", "Images/TmpImg02.jpg", "index.htm"};
        if (Kind(kind) != Kind::S3) {
            for (const char* name : {"index.htm.tq-abc123", "Images/TmpImg01.jpg.tq-zz99aa",
                                     "notes.txt", "index.htm.tq-abc"}) {
                QDir().mkpath(remote.site + "/Images");
                writeText(remote.site + u'/' + QLatin1String(name), "someone's");
            }
            QProcess::execute("chmod", {"-R", "a+rwX", remote.site});
            expected << "index.htm.tq-abc"
                     << "notes.txt";
            expected.sort();
        }
        QVERIFY(remote.up());
        const Publishing p = settingsFor(Kind(kind), remote, dir.path());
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
        QCOMPARE(filesUnder(remote.site), expected);
        QCOMPARE(published(remote.site, "Images/TmpImg01.jpg"), picture);
        QCOMPARE(published(remote.site, "index.htm"), QByteArray("page 1"));
        if (Kind(kind) != Kind::S3)
            QCOMPARE(published(remote.site, "notes.txt"), QByteArray("someone's"));
        const QDateTime firstWritten = QFileInfo(remote.site + "/Images/TmpImg01.jpg" +
                                                 (Kind(kind) == Kind::S3 ? "._S3rver_object" : ""))
                                           .lastModified();

        // An unchanged picture is not sent again: its file stays the one made.
        publisher.offer(setOf({{"Images/TmpImg01.jpg", picture},
                               {"Images/TmpImg02.jpg", "TWO"},
                               {"index.htm", "page 2"}}));
        QVERIFY(publisher.waitUntilIdle(60s));
        QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));
        QCOMPARE(published(remote.site, "Images/TmpImg02.jpg"), QByteArray("TWO"));
        QCOMPARE(published(remote.site, "index.htm"), QByteArray("page 2"));
        QCOMPARE(QFileInfo(remote.site + "/Images/TmpImg01.jpg" +
                           (Kind(kind) == Kind::S3 ? "._S3rver_object" : ""))
                     .lastModified(),
                 firstWritten);
        QCOMPARE(filesUnder(remote.site), expected);
    }

    // Each told once with its reason; nothing reaches the remote, and the
    // password is never in the line.
    void failuresTold_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("flaw");
        QTest::addColumn<QString>("why");
        QTest::newRow("wrong password") << int(Kind::DavWithPassword) << int(Flaw::WrongPassword)
                                        << QStringLiteral("authentication failed");
        QTest::newRow("certificate of no trusted authority")
            << int(Kind::Ftps) << int(Flaw::NoCaFile)
            << QStringLiteral("the server's TLS certificate does not verify");
        // Trusted, but made for another host: any host could show it.
        QTest::newRow("certificate for another name")
            << int(Kind::Ftps) << int(Flaw::CertificateForAnotherName)
            << QStringLiteral("the server's TLS certificate does not verify");
        QTest::newRow("SFTP host key unknown")
            << int(Kind::Sftp) << int(Flaw::UnknownHostKey)
            << QStringLiteral("the host key of 127.0.0.1 is not in \"");
        QTest::newRow("SFTP host not in the known-hosts file")
            << int(Kind::Sftp) << int(Flaw::HostNotInKnownHosts)
            << QStringLiteral("the host key of 127.0.0.1 is not in \"");
        QTest::newRow("SFTP host key changed")
            << int(Kind::Sftp) << int(Flaw::ChangedHostKey)
            << QStringLiteral("the host key of 127.0.0.1 has changed");
        QTest::newRow("SFTP key not taken")
            << int(Kind::Sftp) << int(Flaw::KeyNotTaken) << QStringLiteral("authentication failed");
        QTest::newRow("SFTP key file others may read")
            << int(Kind::Sftp) << int(Flaw::KeyFileOthersMayRead)
            << QStringLiteral("Cannot use the key file \"");
        QTest::newRow("S3 wrong secret key")
            << int(Kind::S3) << int(Flaw::WrongPassword)
            << QStringLiteral("authentication failed (the access key or secret key is wrong)");
    }
    void failuresTold() {
        QFETCH(int, kind);
        QFETCH(int, flaw);
        QFETCH(QString, why);
        REQUIRE_SERVER(Kind(kind));
        QTemporaryDir dir;
        Remote remote = remoteOf(Kind(kind), dir.path(), Flaw(flaw));
        QVERIFY(remote.up());
        const Publishing p = settingsFor(Kind(kind), remote, dir.path(), Flaw(flaw));
        QVERIFY(p.credentials.ok());
        const tq::Result<tq::TransferMaker> make = tq::transferFor(p.settings, *p.credentials);
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        tq::Publisher publisher(tq::describeTarget(*p.settings.target), *make, told.tell(),
                                [](int) { return 10s; });
        publisher.offer(setOf({{"index.htm", "page"}}));
        // Told, or done as if nothing were wrong.
        QTRY_VERIFY_WITH_TIMEOUT(!told.get().isEmpty() || publisher.waitUntilIdle(0ms), 30000);
        QVERIFY2(!told.get().isEmpty(), "published as if nothing were wrong");
        const QString line = told.get().first();
        QVERIFY2(line.startsWith(
                     QStringLiteral("Publishing to %1 stopped working: %2").arg(remote.url, why)),
                 qPrintable(line));
        QVERIFY(!line.contains(QLatin1String("wr0ngPw")));
        QVERIFY2(!line.contains(u'\n'), qPrintable(line)); // one line of Messages
        QCOMPARE(filesUnder(remote.site), QStringList());
        if (Flaw(flaw) == Flaw::KeyFileOthersMayRead)
            QVERIFY2(line.contains(QLatin1String("chmod 600 ")), qPrintable(line));
        if (Flaw(flaw) == Flaw::UnknownHostKey || Flaw(flaw) == Flaw::HostNotInKnownHosts ||
            Flaw(flaw) == Flaw::ChangedHostKey) {
            // The fingerprint, and the very line that trusts the server.
            const QByteArray trusted = readAll(dir.path() + "/known_hosts").trimmed();
            const QByteArray keyPart = trusted.left(trusted.lastIndexOf(' '));
            QVERIFY2(line.contains(QLatin1String("ssh-ed25519 key SHA256:")), qPrintable(line));
            QVERIFY2(line.endsWith(QString::fromUtf8(keyPart)), qPrintable(line));
        }
    }

    // Into folders not made yet: each is made on the way, however the
    // server tells one missing (FTP's 550 at the listing, WebDAV's 404 at
    // the listing and, where it makes none itself, 409 at the upload), and
    // made again when removed there meanwhile. What SFTP makes there a web
    // server of another user may read.
    void foldersMadeOnTheWay_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("WebDAV") << int(Kind::Dav);
        QTest::newRow("WebDAV that makes no folder on the way") << int(Kind::StrictDav);
        QTest::newRow("FTPS") << int(Kind::Ftps);
        QTest::newRow("SFTP") << int(Kind::Sftp);
        QTest::newRow("S3") << int(Kind::S3);
    }
    void foldersMadeOnTheWay() {
        QFETCH(int, kind);
        REQUIRE_SERVER(Kind(kind));
        QTemporaryDir dir;
        Remote remote = [&] {
            const tqtest::ScopedUmask mask(022); // the server's own, as a host has it
            return remoteOf(Kind(kind), dir.path());
        }();
        QVERIFY(remote.up());
        const Publishing p = settingsFor(Kind(kind), remote, dir.path());
        QVERIFY(p.credentials.ok());
        const tq::Result<tq::TransferMaker> make = tq::transferFor(p.settings, *p.credentials);
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        tq::Publisher publisher(tq::describeTarget(*p.settings.target), *make, told.tell(),
                                [](int) { return 10s; });
        publisher.offer(setOf({{"Cams/Roof/TmpImg01.jpg", "one"},
                               {"Cams/Roof/TmpImg02.jpg", "two"},
                               {"index.htm", "page"}}));
        QTRY_VERIFY_WITH_TIMEOUT(publisher.waitUntilIdle(0ms) || !told.get().isEmpty(), 60000);
        QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));
        QCOMPARE(filesUnder(remote.site),
                 QStringList({"Cams/Roof/TmpImg01.jpg", "Cams/Roof/TmpImg02.jpg", "index.htm"}));
        QCOMPARE(published(remote.site, "Cams/Roof/TmpImg02.jpg"), QByteArray("two"));
        if (Kind(kind) == Kind::Sftp) {
            for (const char* name : {"Cams/Roof/TmpImg01.jpg", "index.htm"})
                QVERIFY2(QFileInfo(remote.site + u'/' + QLatin1String(name)).permissions() &
                             QFile::ReadOther,
                         name);
            for (const char* folder : {"Cams", "Cams/Roof"})
                QVERIFY2(QFileInfo(remote.site + u'/' + QLatin1String(folder)).permissions() &
                             (QFile::ReadOther | QFile::ExeOther),
                         folder);
        }
        if (Kind(kind) == Kind::S3)
            return; // S3 has no folders
        // A host's clean-up took the folders while the connection stayed.
        QVERIFY(QDir(remote.site + "/Cams").removeRecursively());
        publisher.offer(setOf({{"Cams/Roof/TmpImg01.jpg", "one again"},
                               {"Cams/Roof/TmpImg02.jpg", "two again"},
                               {"index.htm", "page 2"}}));
        QTRY_VERIFY_WITH_TIMEOUT(publisher.waitUntilIdle(0ms) || !told.get().isEmpty(), 60000);
        QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));
        QCOMPARE(published(remote.site, "Cams/Roof/TmpImg02.jpg"), QByteArray("two again"));
        QCOMPARE(published(remote.site, "index.htm"), QByteArray("page 2"));
    }

    // A file replaced there is never missing, not for a moment: the new one
    // is renamed over it in one step, never after the old one was removed.
    // The folder the server writes says so as the system tells it.
    void replacedInOneStep_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("WebDAV") << int(Kind::Dav);
        QTest::newRow("FTPS") << int(Kind::Ftps);
        QTest::newRow("SFTP") << int(Kind::Sftp);
    }
    void replacedInOneStep() {
        QFETCH(int, kind);
        REQUIRE_SERVER(Kind(kind));
        QTemporaryDir dir;
        Remote remote = remoteOf(Kind(kind), dir.path());
        QVERIFY(remote.up());
        const Publishing p = settingsFor(Kind(kind), remote, dir.path());
        QVERIFY(p.credentials.ok());
        const tq::Result<tq::TransferMaker> make = tq::transferFor(p.settings, *p.credentials);
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        tq::Publisher publisher(tq::describeTarget(*p.settings.target), *make, told.tell(),
                                [](int) { return 10s; });
        publisher.offer(setOf({{"Images/TmpImg01.jpg", "picture 1"}, {"index.htm", "page 1"}}));
        QVERIFY(publisher.waitUntilIdle(60s));
        QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));
        const FolderEvents events({remote.site, remote.site + "/Images"});
        publisher.offer(setOf({{"Images/TmpImg01.jpg", "picture 2"}, {"index.htm", "page 2"}}));
        QVERIFY(publisher.waitUntilIdle(60s));
        QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));
        QCOMPARE(published(remote.site, "index.htm"), QByteArray("page 2"));
        const QStringList seen = events.seen();
        QVERIFY2(seen.contains(QStringLiteral("> index.htm")) &&
                     seen.contains(QStringLiteral("> TmpImg01.jpg")),
                 qPrintable(seen.join(u'\n')));
        for (const QString& event : seen)
            if (!event.startsWith(QLatin1String("> "))) {
                const QByteArray name = event.toUtf8();
                QVERIFY2(tq::fs::isRemoteLeftoverName(std::string_view(name.constData())),
                         qPrintable("removed: " + event));
            }
    }

    // A remote that goes quiet, or trickles, is given up on: after the
    // stall time without a byte, or at the time one call may take in all,
    // however it trickles. Limits of a second here, not the program's.
    void slowRemoteGivenUp_data() {
        QTest::addColumn<int>("kind"); // WebDAV by a server of the test's own, or SFTP through one
        QTest::addColumn<int>("relay");
        QTest::addColumn<int>("stalledMs");
        QTest::addColumn<int>("longestMs");
        QTest::addColumn<QString>("why"); // part of the reason told
        const int hour = 3600 * 1000;
        QTest::newRow("WebDAV: accepts and says nothing")
            << int(Kind::Dav) << int(e2e::Relay::Silent) << 1000 << hour
            << QStringLiteral("the remote stopped answering");
        QTest::newRow("WebDAV: answers a few bytes at a time")
            << int(Kind::Dav) << int(e2e::Relay::Trickle) << 30000 << 1000
            << QStringLiteral("the remote stopped answering");
        QTest::newRow("SFTP: says nothing once connected")
            << int(Kind::Sftp) << int(e2e::Relay::Silent) << 1000 << hour
            << QStringLiteral("the remote stopped answering");
        QTest::newRow("SFTP: answers a few bytes at a time")
            << int(Kind::Sftp) << int(e2e::Relay::Trickle) << 30000 << 1000
            << QStringLiteral("the remote stopped answering");
    }
    void slowRemoteGivenUp() {
        QFETCH(int, kind);
        QFETCH(int, relay);
        QFETCH(int, stalledMs);
        QFETCH(int, longestMs);
        QFETCH(QString, why);
        REQUIRE_SERVER(Kind(kind));
        tq::TimeLimits limits;
        limits.connect = 60s; // past the test's patience: only the stall or the whole may end it
        limits.stalled = std::chrono::milliseconds(stalledMs);
        limits.longest = std::chrono::milliseconds(longestMs);
        limits.slowestUpload = qsizetype(1) << 30; // the time is the same for any size
        QTemporaryDir dir;
        e2e::Heard heard;
        std::atomic<e2e::Relay> mode{e2e::Relay::Pass};
        Remote remote;
        std::unique_ptr<e2e::LoopbackServer> front;
        Publishing p;
        if (Kind(kind) == Kind::Dav) {
            front = std::make_unique<e2e::LoopbackServer>(e2e::Relay(relay) == e2e::Relay::Silent
                                                              ? e2e::silentHttp(heard)
                                                              : e2e::tricklingHttp(heard));
            p.settings.target = tq::parseRemoteTarget(
                                    QStringLiteral("http://127.0.0.1:%1/site/").arg(front->port()))
                                    .target;
        } else {
            remote = remoteOf(Kind(kind), dir.path());
            QVERIFY(remote.up());
            front = std::make_unique<e2e::LoopbackServer>(e2e::relayTo(remote.port, mode));
            p = settingsFor(Kind(kind), remote, dir.path());
            p.settings.target->port = front->port();
            // The server's key, known by the port the program reaches it on.
            const QByteArray hostKey = readAll(dir.path() + "/host_key.pub").trimmed();
            p.settings.knownHostsFile = QFile::encodeName(dir.path() + "/front_known_hosts");
            writeText(QString::fromUtf8(p.settings.knownHostsFile),
                      "[127.0.0.1]:" + QByteArray::number(front->port()) + ' ' + hostKey + '\n');
        }
        QVERIFY(p.credentials.ok());
        const tq::Result<tq::TransferMaker> make =
            tq::transferFor(p.settings, *p.credentials, limits);
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        const QString where = tq::describeTarget(*p.settings.target);
        tq::Publisher publisher(where, *make, told.tell(), [](int) { return 10s; });
        const QByteArray picture(64 * 1024, 'p');
        if (Kind(kind) == Kind::Sftp) {
            // Connected while all passes; then the server slows down.
            publisher.offer(setOf({{"Images/TmpImg01.jpg", "picture 1"}, {"index.htm", "page 1"}}));
            QVERIFY(publisher.waitUntilIdle(60s));
            QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));
            mode = e2e::Relay(relay);
        }
        QElapsedTimer clock;
        clock.start();
        publisher.offer(setOf({{"Images/TmpImg01.jpg", picture}, {"index.htm", "page 2"}}));
        // Told, or done as if nothing were wrong.
        QTRY_VERIFY_WITH_TIMEOUT(!told.get().isEmpty() || publisher.waitUntilIdle(0ms), 30000);
        QVERIFY2(!told.get().isEmpty(), "published as if nothing were wrong");
        qInfo("given up after %lld ms", clock.elapsed());
        const QString line = told.get().first();
        QVERIFY2(line.startsWith(QStringLiteral("Publishing to %1 stopped working: ").arg(where)) &&
                     line.contains(why),
                 qPrintable(line));
    }

    // ftps:// never falls back to plain FTP: where the server offers no TLS,
    // neither the user's name nor the password is sent.
    void ftpsNeverInPlain_data() {
        QTest::addColumn<QByteArray>("authAnswer");
        QTest::newRow("AUTH unknown to the server") << QByteArray("500 AUTH not understood");
        QTest::newRow("AUTH refused") << QByteArray("534 Request denied for policy reasons");
    }
    void ftpsNeverInPlain() {
        QFETCH(QByteArray, authAnswer);
        e2e::Heard heard;
        const e2e::LoopbackServer server(e2e::ftpWithoutTls(authAnswer, heard));
        tq::RemoteSettings settings;
        settings.target = tq::parseRemoteTarget(
                              QStringLiteral("ftps://cam@127.0.0.1:%1/site/").arg(server.port()))
                              .target;
        tq::Credentials credentials;
        credentials.password = QStringLiteral("s3cretPw");
        const tq::Result<tq::TransferMaker> make = tq::transferFor(settings, credentials);
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        const QString where = tq::describeTarget(*settings.target);
        tq::Publisher publisher(where, *make, told.tell(), [](int) { return 10s; });
        publisher.offer(setOf({{"index.htm", "page"}}));
        // Told, or done as if nothing were wrong.
        QTRY_VERIFY_WITH_TIMEOUT(!told.get().isEmpty() || publisher.waitUntilIdle(0ms), 30000);
        QVERIFY2(!told.get().isEmpty(), "published as if nothing were wrong");
        QVERIFY2(
            told.get().first().startsWith(
                QStringLiteral("Publishing to %1 stopped working: the server does not offer TLS")
                    .arg(where)),
            qPrintable(told.get().first()));
        const QByteArrayList lines = heard.lines();
        QVERIFY2(!lines.isEmpty() && lines.first().startsWith("AUTH "), lines.join('\n'));
        for (const QByteArray& line : lines)
            QVERIFY2(!line.startsWith("USER") && !line.startsWith("PASS") &&
                         !line.contains("s3cretPw"),
                     line.constData());
    }

    // A redirect is not followed, and no success: what was asked was not
    // done there.
    void redirectIsAFailure_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        for (const int status : {301, 302, 303, 307, 308})
            QTest::addRow("WebDAV, %d", status) << int(Kind::Dav) << status;
        // AWS's answer to a bucket asked for in the wrong region.
        for (const int status : {301, 307})
            QTest::addRow("S3, %d", status) << int(Kind::S3) << status;
    }
    void redirectIsAFailure() {
        QFETCH(int, kind);
        QFETCH(int, status);
        e2e::Heard heard;
        const e2e::LoopbackServer server(e2e::redirectingHttp(status, heard));
        tq::RemoteSettings settings;
        tq::Credentials credentials;
        if (Kind(kind) == Kind::S3) {
            settings.target = tq::parseRemoteTarget(QStringLiteral("s3://cams/site/")).target;
            settings.target->tls = false;
            settings.s3Region = QStringLiteral("us-east-1");
            settings.s3Endpoint = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
            credentials.accessKey = credentials.secretKey = QString::fromLatin1(kS3Key);
        } else {
            settings.target = tq::parseRemoteTarget(
                                  QStringLiteral("http://127.0.0.1:%1/site/").arg(server.port()))
                                  .target;
        }
        const tq::Result<tq::TransferMaker> make = tq::transferFor(settings, credentials);
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        const QString where = tq::describeTarget(*settings.target);
        tq::Publisher publisher(where, *make, told.tell(), [](int) { return 10s; });
        publisher.offer(setOf({{"index.htm", "page"}}));
        // Told, or done as if nothing were wrong.
        QTRY_VERIFY_WITH_TIMEOUT(!told.get().isEmpty() || publisher.waitUntilIdle(0ms), 30000);
        QVERIFY2(!told.get().isEmpty(), "published as if nothing were wrong");
        QCOMPARE(told.get().first(), QStringLiteral("Publishing to %1 stopped working: the server "
                                                    "answered %2")
                                         .arg(where)
                                         .arg(status));
        for (const QByteArray& line : heard.lines())
            QVERIFY2(!line.contains("/elsewhere"), line.constData());
    }

    // The check command of the real program, with the settings beside it:
    // each step said, and the exit status to match.
    void checkCommand_data() { checkRows(false); }
    void checkCommand() { runCheck(false); }

    // The same by QM57.exe under wine, where the Windows suite points to it.
    // Not here, for wine's Schannel: a certificate that does not verify (it
    // takes any; with a CA file curl checks it itself), and FTPS, whose data
    // connections pass no byte under wine 8 (its control connection does).
    void checkCommandUnderWine_data() { checkRows(true); }
    void checkCommandUnderWine() {
        if (qEnvironmentVariableIsEmpty("TQ_WINDOWS_QM57"))
            QSKIP("run by the Windows suite, with TQ_WINDOWS_QM57 naming QM57.exe");
        runCheck(true);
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

    // A visitor's fetch loop beside back-to-back sets: pictures go up before
    // the page that names them, each whole under its own name.
    void fetchLoopSeesOnlyWholeSets_data() { remoteKinds(); }
    void fetchLoopSeesOnlyWholeSets() {
        QFETCH(int, kind);
        REQUIRE_SERVER(Kind(kind));
        E2E_REQUIRE_TOOLS("curl", "nginx");
        QTemporaryDir dir;
        Remote remote = remoteOf(Kind(kind), dir.path());
        QVERIFY(remote.up());
        // What a visitor reads: WebDAV's own GET, a plain web server over the
        // folder FTPS and SFTP write, and S3's signed GET.
        WebServer web;
        QString base = remote.url;
        QStringList options;
        if (Kind(kind) == Kind::Ftps || Kind(kind) == Kind::Sftp) {
            web = webServerOver(QFileInfo(remote.site).path(), dir.path());
            QVERIFY(e2e::waitForPort(web.port, 10000));
            base = QStringLiteral("http://127.0.0.1:%1/site/").arg(web.port);
        } else if (Kind(kind) == Kind::S3) {
            base = QStringLiteral("http://127.0.0.1:%1/cams/site/").arg(remote.port);
            options << "--aws-sigv4"
                    << "aws:amz:us-east-1:s3"
                    << "--user" << QStringLiteral("%1:%1").arg(QLatin1String(kS3Key)) << "-H"
                    << "x-amz-content-sha256: " +
                           QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex();
        }
        const Publishing p = settingsFor(Kind(kind), remote, dir.path());
        QVERIFY(p.credentials.ok());
        const tq::Result<tq::TransferMaker> make = tq::transferFor(p.settings, *p.credentials);
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        tq::Publisher publisher(tq::describeTarget(*p.settings.target), *make, told.tell(),
                                [](int) { return 50ms; });
        const Sets sets{14, 300 * 1024};
        int offered = 1;
        publisher.offer(sets.set(offered));
        QVERIFY(publisher.waitUntilIdle(60s));
        QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));

        // The page is fetched first, then each picture. A page names the
        // versions its set holds, and it goes up only after all of them;
        // later sets only put newer versions over them. So every picture
        // fetched after a page is whole, there, and of the version that page
        // names or a newer one; and nothing fetched is older than what was
        // fetched before it.
        std::atomic<bool> stop{false};
        std::atomic<int> rounds{0}, caughtUnderWay{0};
        std::mutex mutex;
        QStringList faults;
        const QString scratch = dir.path() + "/fetched";
        QDir().mkpath(scratch);
        std::thread fetcher([&] {
            QStringList urls{base + "index.htm"};
            for (int n = 1; n <= sets.pictures; ++n)
                urls << base + Sets::nameOf(n);
            int lastPage = 0;
            std::vector<int> lastPicture(size_t(sets.pictures) + 1, 0);
            QStringList found;
            while (!stop && found.isEmpty()) {
                const QList<Fetched> got = fetchInTurn(urls, options, scratch);
                const int page = sets.setOfPage(got[0].body);
                if (got[0].status != 200 || page < 0)
                    found << QStringLiteral("a page not whole (status %1, %2 bytes)")
                                 .arg(got[0].status)
                                 .arg(got[0].body.size());
                else if (page < lastPage)
                    found << QStringLiteral("page %1 after page %2").arg(page).arg(lastPage);
                bool underWay = false;
                for (int n = 1; found.isEmpty() && n <= sets.pictures; ++n) {
                    const Fetched& f = got[n];
                    const int version = sets.versionOfPicture(n, f.body);
                    if (f.status != 200 || version < 0)
                        found << QStringLiteral("%1 not whole (status %2, %3 bytes) %4")
                                     .arg(Sets::nameOf(n))
                                     .arg(f.status)
                                     .arg(f.body.size())
                                     .arg(QString::fromUtf8(f.body.left(200)));
                    else if (version < sets.versionIn(n, page))
                        found << QStringLiteral("%1 version %2 after a page naming version %3")
                                     .arg(Sets::nameOf(n))
                                     .arg(version)
                                     .arg(sets.versionIn(n, page));
                    else if (version < lastPicture[size_t(n)])
                        found << QStringLiteral("%1 version %2 after version %3")
                                     .arg(Sets::nameOf(n))
                                     .arg(version)
                                     .arg(lastPicture[size_t(n)]);
                    underWay = underWay || version > sets.versionIn(n, page);
                    lastPicture[size_t(n)] = version;
                }
                lastPage = page;
                const std::lock_guard lock(mutex);
                faults << found;
                caughtUnderWay += underWay ? 1 : 0;
                ++rounds;
            }
        });
        // Sets go on until enough went up and the fetcher had its rounds
        // beside them, some while a set was half there, however busy the
        // machine is.
        QSet<int> arrived;
        QElapsedTimer clock;
        clock.start();
        const auto failed = [&] {
            const std::lock_guard lock(mutex);
            return !faults.isEmpty();
        };
        const auto enough = [&] {
            return arrived.size() >= 12 && rounds >= 30 && caughtUnderWay >= 5;
        };
        while (!enough() && !failed() && clock.elapsed() < 300000) {
            publisher.offer(sets.set(++offered));
            QThread::msleep(20);
            if (const int page = sets.setOfPage(published(remote.site, "index.htm")); page > 1)
                arrived.insert(page);
        }
        stop = true;
        fetcher.join();
        QVERIFY2(!failed(), qPrintable(faults.join(u'\n')));
        const QString counts =
            QStringLiteral("%1 sets arrived of %2 offered, %3 rounds fetched, %4 with a set "
                           "half there")
                .arg(arrived.size())
                .arg(offered)
                .arg(rounds.load())
                .arg(caughtUnderWay.load());
        QVERIFY2(enough(), qPrintable(counts));
        qInfo("%s", qPrintable(counts));
        QVERIFY(publisher.waitUntilIdle(60s));
        QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));
        QVERIFY(sets.isOn(remote, offered));
        QCOMPARE(filesUnder(remote.site), sets.names());
    }

    // A server killed with a set half sent: told once, and when it is back
    // the newest set arrives whole and what the cut left is gone.
    void serverKilledMidTransferCatchesUp_data() { remoteKinds(); }
    void serverKilledMidTransferCatchesUp() {
        QFETCH(int, kind);
        REQUIRE_SERVER(Kind(kind));
        QTemporaryDir dir;
        Remote remote = remoteOf(Kind(kind), dir.path());
        QVERIFY(remote.up());
        const Publishing p = settingsFor(Kind(kind), remote, dir.path());
        QVERIFY(p.credentials.ok());
        const tq::Result<tq::TransferMaker> make = tq::transferFor(p.settings, *p.credentials);
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        std::atomic<int> failures{0};
        const auto publisherFor = [&] {
            return std::make_unique<tq::Publisher>(tq::describeTarget(*p.settings.target), *make,
                                                   told.tell(), [&](int n) {
                                                       failures = n;
                                                       return 100ms;
                                                   });
        };
        std::unique_ptr<tq::Publisher> publisher = publisherFor();
        const Sets sets{8, 4 * 1024 * 1024, 1};
        int offered = 1;
        publisher->offer(sets.set(offered));
        QVERIFY(publisher->waitUntilIdle(120s));
        QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));

        // Killed where a set is under way: its page is not there, but one of
        // its pictures is, or where the server writes into the temporary
        // name itself, that name is. The server is stopped first to see
        // where it is; it is never let go on from there (a stopped child
        // makes vsftpd's session wait for it for ever). Where the kill came
        // too late, the server starts again for a new publisher and a newer
        // set.
        const bool writesTemporaries = Kind(kind) == Kind::Ftps || Kind(kind) == Kind::Sftp;
        const QString page = QStringLiteral("index.htm");
        bool caught = false;
        QElapsedTimer clock;
        clock.start();
        while (!caught && clock.elapsed() < 180000) {
            publisher->offer(sets.set(++offered));
            const auto pageArrived = [&] {
                return published(remote.site, page) == sets.page(offered);
            };
            const auto underWay = [&] {
                return writesTemporaries
                           ? !leftoversUnder(remote.site).isEmpty()
                           : published(remote.site, Sets::nameOf(1)) == sets.picture(1, offered);
            };
            while (!underWay() && !pageArrived() && clock.elapsed() < 180000)
                QThread::msleep(1);
            remote.signalAll(SIGSTOP);
            caught = underWay() && !pageArrived();
            remote.kill();
            if (!caught) {
                publisher.reset();
                told.clear();
                failures = 0;
                remote.start();
                QVERIFY(remote.up());
                publisher = publisherFor();
            }
        }
        QVERIFY2(caught, "no set was seen under way");
        QTRY_VERIFY_WITH_TIMEOUT(failures >= 3, 120000); // tried again, told no more
        QStringList lines = told.get();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(
                     QStringLiteral("Publishing to %1 stopped working: ").arg(remote.url)),
                 qPrintable(lines[0]));

        publisher->offer(sets.set(++offered)); // while the server is away
        remote.start();
        QVERIFY(remote.up());
        QVERIFY(publisher->waitUntilIdle(180s));
        lines = told.get();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], QStringLiteral("Publishing to %1 works again").arg(remote.url));
        QVERIFY(sets.isOn(remote, offered));
        QCOMPARE(filesUnder(remote.site), sets.names());
    }

    // A remote disk too small for a set: told why, the page there stays
    // whole, and the set arrives once there is room, without a new offer.
    // What is told is what the server says: an SFTP server's free space is
    // asked for, but nginx answers a full disk with 500, and vsftpd with its
    // 451 for any failed write or, while the upload still comes, by closing
    // the data connection; they name the cause only in their logs. S3's room
    // has no end (s3rver dies of a full disk).
    void fullRemoteDiskIsTold_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("why"); // how the line ends
        QTest::newRow("WebDAV") << int(Kind::Dav) << QStringLiteral(": the server answered 500");
        QTest::newRow("FTPS") << int(Kind::Ftps)
                              << QStringLiteral(": (server did not report OK, got 451|Send "
                                                "failure: (Broken pipe|Connection reset by peer))");
        QTest::newRow("SFTP") << int(Kind::Sftp) << QStringLiteral(": the remote disk is full");
    }
    void fullRemoteDiskIsTold() {
        QFETCH(int, kind);
        QFETCH(QString, why);
        E2E_REQUIRE_ROOT();
        REQUIRE_SERVER(Kind(kind));
        QTemporaryDir dir;
        // The server's own files and its temporary ones too, as on a small
        // host: nginx then renames what it was sent instead of copying it.
        const QString host = dir.path() + "/host";
        QDir().mkpath(host);
        e2e::TmpfsMount disk(QFile::encodeName(host), "size=1m");
        QVERIFY(disk.mounted());
        Remote remote = remoteOf(Kind(kind), host);
        QVERIFY(remote.up());
        const Publishing p = settingsFor(Kind(kind), remote, host);
        QVERIFY(p.credentials.ok());
        const tq::Result<tq::TransferMaker> make = tq::transferFor(p.settings, *p.credentials);
        QVERIFY(make.ok());
        tqtest::ToldLines told;
        std::atomic<int> failures{0};
        tq::Publisher publisher(tq::describeTarget(*p.settings.target), *make, told.tell(),
                                [&](int n) {
                                    failures = n;
                                    return 100ms;
                                });
        const QByteArray small1(150 * 1024, '1'), small2(150 * 1024, '2');
        publisher.offer(setOf({{"Images/TmpImg01.jpg", small1},
                               {"Images/TmpImg02.jpg", small2},
                               {"index.htm", "page 1"}}));
        QVERIFY(publisher.waitUntilIdle(60s));
        QVERIFY2(told.get().isEmpty(), qPrintable(told.get().join(u'\n')));

        // The first picture fits beside the old ones, the second does not.
        const QByteArray big1(400 * 1024, 'A'), big2(800 * 1024, 'B');
        publisher.offer(setOf({{"Images/TmpImg01.jpg", big1},
                               {"Images/TmpImg02.jpg", big2},
                               {"index.htm", "page 2"}}));
        QTRY_VERIFY_WITH_TIMEOUT(failures >= 3, 120000); // tried again, told no more
        QStringList lines = told.get();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(
                     QStringLiteral("Publishing to %1 stopped working: ").arg(remote.url)) &&
                     QRegularExpression(why + u'$').match(lines[0]).hasMatch(),
                 qPrintable(lines[0]));
        QCOMPARE(published(remote.site, "index.htm"), QByteArray("page 1"));
        QCOMPARE(published(remote.site, "Images/TmpImg01.jpg"), big1);
        QCOMPARE(published(remote.site, "Images/TmpImg02.jpg"), small2);
        QCOMPARE(filesUnder(remote.site),
                 QStringList({"Images/TmpImg01.jpg", "Images/TmpImg02.jpg", "index.htm"}));

        QVERIFY(e2e::remountTmpfs(QFile::encodeName(host), "size=8m"));
        QVERIFY(publisher.waitUntilIdle(120s));
        lines = told.get();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], QStringLiteral("Publishing to %1 works again").arg(remote.url));
        QCOMPARE(published(remote.site, "Images/TmpImg01.jpg"), big1);
        QCOMPARE(published(remote.site, "Images/TmpImg02.jpg"), big2);
        QCOMPARE(published(remote.site, "index.htm"), QByteArray("page 2"));
        QCOMPARE(filesUnder(remote.site),
                 QStringList({"Images/TmpImg01.jpg", "Images/TmpImg02.jpg", "index.htm"}));
    }

  private:
    void remoteKinds() {
        QTest::addColumn<int>("kind");
        QTest::newRow("WebDAV") << int(Kind::Dav);
        QTest::newRow("FTPS") << int(Kind::Ftps);
        QTest::newRow("SFTP") << int(Kind::Sftp);
        QTest::newRow("S3") << int(Kind::S3);
    }

    void checkRows(bool underWine) {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("flaw");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said"); // the start of a step's line, the last when failed
        QTest::newRow("SFTP works") << int(Kind::Sftp) << int(Flaw::None) << 0
                                    << QStringLiteral("rename \"QM57-check.txt.tq-");
        QTest::newRow("S3 works") << int(Kind::S3) << int(Flaw::None) << 0
                                  << QStringLiteral("rename: not needed");
        if (!underWine)
            QTest::newRow("FTPS works") << int(Kind::Ftps) << int(Flaw::None) << 0
                                        << QStringLiteral("rename \"QM57-check.txt.tq-");
        QTest::newRow("WebDAV with a password works")
            << int(Kind::DavWithPassword) << int(Flaw::None) << 0
            << QStringLiteral("rename \"QM57-check.txt.tq-");
        QTest::newRow("WebDAV, a wrong password")
            << int(Kind::DavWithPassword) << int(Flaw::WrongPassword) << 1
            << QStringLiteral("connect, log in and list the folder: FAILED: authentication failed");
        QTest::newRow("SFTP, an unknown host key")
            << int(Kind::Sftp) << int(Flaw::UnknownHostKey) << 1
            << QStringLiteral("connect, log in and list the folder: FAILED: the host key of");
        if (underWine)
            return;
        // Only what the settings name: never the system's known hosts, nor
        // the user's or the system's ssh settings.
        QTest::newRow("SFTP, a host the system's known hosts trust")
            << int(Kind::Sftp) << int(Flaw::TrustedOnlyBySystem) << 1
            << QStringLiteral("connect, log in and list the folder: FAILED: the host key of");
        QTest::newRow("SFTP, beside ssh settings that would break it")
            << int(Kind::Sftp) << int(Flaw::SshConfigElsewhere) << 0
            << QStringLiteral("rename \"QM57-check.txt.tq-");
    }

    void runCheck(bool underWine) {
        QFETCH(int, kind);
        QFETCH(int, flaw);
        QFETCH(int, status);
        QFETCH(QString, said);
        REQUIRE_SERVER(Kind(kind));
        const bool systemSshFiles =
            Flaw(flaw) == Flaw::TrustedOnlyBySystem || Flaw(flaw) == Flaw::SshConfigElsewhere;
        if (systemSshFiles) {
            E2E_REQUIRE_TOOLS("unshare", "sh");
            if (!QFileInfo(QStringLiteral("/etc/ssh")).isDir())
                QSKIP("needs the folder /etc/ssh to stand a folder of the test's own in for it");
        }
        QTemporaryDir dir;
        Remote remote = remoteOf(Kind(kind), dir.path(), Flaw(flaw));
        QVERIFY(remote.up());
        const Publishing p = settingsFor(Kind(kind), remote, dir.path(), Flaw(flaw));
        // Windows names the same files by its own paths.
        const auto path = [&](const QByteArray& value) {
            return underWine && !value.isEmpty() ? "Z:" + QByteArray(value).replace('/', '\\')
                                                 : value;
        };
        const QByteArray eol = underWine ? "\r\n" : "\n";
        QByteArray ini = "[Remote]" + eol + "Publish to=" + remote.url.toUtf8() + eol;
        const auto key = [&](const char* name, const QByteArray& value) {
            if (!value.isEmpty())
                ini += name + ('=' + value) + eol;
        };
        key("Credentials file", path(p.settings.credentialsFile));
        key("Key file", path(p.settings.keyFile));
        key("Known hosts file", path(p.settings.knownHostsFile));
        key("CA file", path(p.settings.caFile));
        key("S3 region", p.settings.s3Region.toUtf8());
        key("S3 endpoint", p.settings.s3Endpoint.toUtf8());
        const QString program = dir.path() + "/program/";
        QDir().mkpath(program);
        writeText(program + "QM57ini.txt", ini);
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        if (underWine) {
            const QString exe = qEnvironmentVariable("TQ_WINDOWS_QM57");
            const QString beside = QFileInfo(exe).path() + u'/';
            for (const char* name : {"QM57.exe", "libcurl.dll", "libssh.dll"})
                QVERIFY(QFile::copy(beside + QLatin1String(name), program + QLatin1String(name)));
            // What Windows keeps of the user's language and zone is its
            // registry; Linux's own settings stay out.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString& name : env.keys())
                if (name == QLatin1String("LANG") || name == QLatin1String("TZ") ||
                    name.startsWith(QLatin1String("LC_")))
                    env.remove(name);
            run.setProcessEnvironment(env);
            run.start(qEnvironmentVariable("TQ_WINE_RUN"),
                      {qEnvironmentVariable("TQ_QT_WINDOWS"),
                       qEnvironmentVariable("TQ_WINE_PREFIX"), program + "QM57.exe",
                       "--check-remote"});
        } else if (systemSshFiles) {
            // In a mount namespace of its own, where the system's ssh folder
            // and the user's home hold files that trust the server, and ssh
            // settings that send it to a port where no server is.
            QVERIFY(QFile::copy(QStringLiteral(TQ_QM57_PATH), program + "QM57"));
            const passwd* me = ::getpwuid(::geteuid());
            QVERIFY(me);
            const QString home = QString::fromUtf8(me->pw_dir);
            if (dir.path().startsWith(home + u'/'))
                QSKIP("the temporary folder is in the home folder the test stands in for");
            writeText(dir.path() + "/system_ssh_config", "Host *\n  Port 1\n");
            run.start(QStringLiteral("unshare"),
                      {"--mount", "--propagation", "private", "--", "sh", "-c",
                       "mount -t tmpfs tq-ssh /etc/ssh && cp \"$1\" /etc/ssh/ssh_known_hosts && "
                       "cp \"$2\" /etc/ssh/ssh_config && mount -t tmpfs tq-home \"$3\" && "
                       "mkdir \"$3/.ssh\" && cp \"$1\" \"$3/.ssh/known_hosts\" && "
                       "cp \"$2\" \"$3/.ssh/config\" && exec \"$4\" --check-remote",
                       "sh", dir.path() + "/known_hosts", dir.path() + "/system_ssh_config", home,
                       program + "QM57"});
        } else {
            QVERIFY(QFile::copy(QStringLiteral(TQ_QM57_PATH), program + "QM57"));
            run.start(program + "QM57", {"--check-remote"});
        }
        const QByteArray iniBefore = readAll(program + "QM57ini.txt");
        QVERIFY(run.waitForFinished(180000));
        const QStringList lines =
            QString::fromUtf8(run.readAll()).remove(u'\r').split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(run.exitCode() == status, qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.size() >= 3, qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.first(), QStringLiteral("Checking publishing to %1").arg(remote.url));
        if (status == 0) {
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                 [&](const QString& l) { return l.startsWith(said); }),
                     qPrintable(lines.join(u'\n')));
            for (int i = 1; i + 1 < lines.size(); ++i)
                QVERIFY2(lines[i].endsWith(QLatin1String(": ok")) ||
                             lines[i].startsWith(QLatin1String("rename: not needed")),
                         qPrintable(lines[i]));
        } else {
            QVERIFY2(lines[lines.size() - 2].startsWith(said), qPrintable(lines.join(u'\n')));
        }
        QCOMPARE(lines.last(), status == 0 ? QStringLiteral("Publishing works.")
                                           : QStringLiteral("Publishing does not work."));
        // Nothing left behind, nothing written back.
        QCOMPARE(filesUnder(remote.site), QStringList());
        QCOMPARE(readAll(program + "QM57ini.txt"), iniBefore);
    }
};

QTEST_MAIN(TestE2ERemote)
#include "test_e2e_remote.moc"
