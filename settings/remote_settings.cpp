#include "settings/remote_settings.h"
#include "settings/ini_file.h"

#include <QUrl>

namespace tq {
namespace {

constexpr char kRemote[] = "Remote";
constexpr char kPublishTo[] = "Publish to";
constexpr char kCredentials[] = "Credentials file";
constexpr char kKeyFile[] = "Key file";
constexpr char kKnownHosts[] = "Known hosts file";
constexpr char kCaFile[] = "CA file";
constexpr char kS3Region[] = "S3 region";
constexpr char kS3Endpoint[] = "S3 endpoint";

struct Scheme {
    const char* name;
    RemoteKind kind;
    bool tls;
};
// Each pair of kind and `tls` appears once, so describeTarget can find the name again: WebDav
// gives https with `tls` and http without. The s3 row starts with `tls` true, which
// readRemoteSettings may turn off to suit the endpoint.
constexpr Scheme kSchemes[] = {
    {"sftp", RemoteKind::Sftp, false},   {"ftp", RemoteKind::Ftp, false},
    {"ftps", RemoteKind::Ftps, true},    {"http", RemoteKind::WebDav, false},
    {"https", RemoteKind::WebDav, true}, {"s3", RemoteKind::S3, true},
};

// The comparison is case-sensitive, so the caller passes lower case. Null means the scheme is not
// supported; otherwise the pointer is into the constant table and stays valid.
const Scheme* schemeOf(const QString& name) {
    for (const Scheme& s : kSchemes)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

// An empty path becomes a single "/", because the second test already finds the slash the first
// one added. "www/cam" becomes "/www/cam/".
QString withSlashes(QString path) {
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

} // namespace

ParsedTarget parseRemoteTarget(const QString& text) {
    // StrictMode makes QUrl reject malformed text instead of repairing it, so a mistyped URL ends
    // in a complaint and not in a guessed target.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {std::nullopt, QStringLiteral("not a URL such as sftp://user@host/folder/")};
    const Scheme* scheme = schemeOf(url.scheme().toLower());
    if (!scheme)
        return {std::nullopt,
                QStringLiteral("\"%1://\" is none of sftp://, ftp://, ftps://, http://, https:// "
                               "and s3://")
                    .arg(url.scheme())};
    if (!url.password().isEmpty())
        return {std::nullopt, QStringLiteral("a password does not belong in the settings file; "
                                             "put it in the credentials file")};
    if (url.host().isEmpty())
        return {std::nullopt, QStringLiteral("it names no host")};
    if (url.hasQuery() || url.hasFragment())
        return {std::nullopt, QStringLiteral("it has a query or fragment (\"?\" or \"#\")")};
    // Decoded before the test, so "%2E%2E" counts as ".." too. Whole folder names are compared,
    // which lets a name like "a..b" through.
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.split(u'/').contains(QStringLiteral("..")))
        return {std::nullopt, QStringLiteral("its folder holds \"..\"")};
    RemoteTarget t;
    t.kind = scheme->kind;
    t.tls = scheme->tls;
    t.user = url.userName(QUrl::FullyDecoded);
    t.port = url.port(0);
    if (t.kind == RemoteKind::S3) {
        // s3://bucket/prefix/: the host part is the bucket.
        t.bucket = url.host(QUrl::FullyDecoded);
        // The prefix has no leading slash: "/cam/a" becomes "cam/a/". A path of "/" or nothing
        // leaves it empty, without a slash added.
        QString prefix = path.mid(path.startsWith(u'/') ? 1 : 0);
        if (!prefix.isEmpty() && !prefix.endsWith(u'/'))
            prefix += u'/';
        t.folder = prefix;
        if (t.port != 0 || !t.user.isEmpty())
            return {std::nullopt, QStringLiteral("an s3:// URL names only the bucket and the "
                                                 "prefix; the endpoint is \"S3 endpoint\"")};
    } else {
        t.host = url.host(QUrl::FullyDecoded);
        t.folder = withSlashes(path);
    }
    return {t, {}};
}

QString describeTarget(const RemoteTarget& t) {
    QUrl url;
    for (const Scheme& s : kSchemes)
        if (s.kind == t.kind && s.tls == t.tls)
            url.setScheme(QLatin1String(s.name));
    if (t.kind == RemoteKind::S3) {
        // Set outright, because the loop finds no row for S3 with `tls` false, as an http endpoint
        // gives.
        url.setScheme(QStringLiteral("s3"));
        url.setHost(t.bucket);
        url.setPath(u'/' + t.folder);
    } else {
        url.setHost(t.host);
        if (t.port != 0)
            url.setPort(t.port);
        url.setUserName(t.user);
        url.setPath(t.folder);
    }
    return url.toString(QUrl::FullyEncoded);
}

QStringList remoteSettingsChanges(const RemoteSettings& before, const RemoteSettings& after) {
    QStringList out;
    const auto text = [&out](const char* key, const QString& was, const QString& is) {
        if (was != is)
            out << QStringLiteral("%1: \"%2\" -> \"%3\"").arg(QLatin1String(key), was, is);
    };
    const auto path = [&text](const char* key, const QByteArray& was, const QByteArray& is) {
        text(key, QString::fromUtf8(was), QString::fromUtf8(is));
    };
    // The target as messages show it: never a password.
    const auto where = [](const RemoteSettings& r) {
        return r.target ? describeTarget(*r.target) : QString();
    };
    text(kPublishTo, where(before), where(after));
    path(kCredentials, before.credentialsFile, after.credentialsFile);
    path(kKeyFile, before.keyFile, after.keyFile);
    path(kKnownHosts, before.knownHostsFile, after.knownHostsFile);
    path(kCaFile, before.caFile, after.caFile);
    text(kS3Region, before.s3Region, after.s3Region);
    text(kS3Endpoint, before.s3Endpoint, after.s3Endpoint);
    return out;
}

RemoteSettings readRemoteSettings(const IniDocument& ini, std::vector<Notice>& notices) {
    RemoteSettings r;
    // A missing key and a blank one both come out empty, so the checks below need only isEmpty().
    const auto text = [&](const char* key) { return ini.readText(kRemote, key, {}).trimmed(); };
    r.credentialsFile = text(kCredentials);
    r.keyFile = text(kKeyFile);
    r.knownHostsFile = text(kKnownHosts);
    r.caFile = text(kCaFile);
    r.s3Region = QString::fromUtf8(text(kS3Region));
    r.s3Endpoint = QString::fromUtf8(text(kS3Endpoint));
    // Without a URL the keys read so far are returned unchecked and nothing is complained about.
    const QByteArray url = text(kPublishTo);
    if (url.isEmpty())
        return r;
    const auto complain = [&](const QString& why) {
        r.complaints << QStringLiteral("In your ini file, \"%1\" in [%2] cannot be used: %3; the "
                                       "page is published only here.")
                            .arg(QLatin1String(kPublishTo), QLatin1String(kRemote), why);
    };
    ParsedTarget parsed = parseRemoteTarget(QString::fromUtf8(url));
    // The branches exclude each other, so a read gives one complaint at most, for the first test
    // that fails. A refused target is dropped, and `r.target` stays empty.
    if (!parsed.target) {
        complain(parsed.why);
    } else if (parsed.target->kind == RemoteKind::Sftp &&
               (r.keyFile.isEmpty() || r.knownHostsFile.isEmpty())) {
        complain(
            QStringLiteral("sftp:// needs \"%1\" and \"%2\" in [%3]")
                .arg(QLatin1String(kKeyFile), QLatin1String(kKnownHosts), QLatin1String(kRemote)));
    } else if (parsed.target->kind == RemoteKind::S3 &&
               (r.s3Region.isEmpty() || r.credentialsFile.isEmpty())) {
        complain(QStringLiteral("s3:// needs \"%1\" and \"%2\" in [%3]")
                     .arg(QLatin1String(kS3Region), QLatin1String(kCredentials),
                          QLatin1String(kRemote)));
    } else if (parsed.target->kind == RemoteKind::S3 && !r.s3Endpoint.isEmpty() &&
               !QUrl(r.s3Endpoint).scheme().startsWith(QLatin1String("http"))) {
        complain(QStringLiteral("\"%1\" must be http:// or https:// and a host")
                     .arg(QLatin1String(kS3Endpoint)));
    } else {
        r.target = parsed.target;
        // An s3 URL does not say whether to encrypt, so the endpoint decides: none or https gives
        // true, http gives false.
        if (r.target->kind == RemoteKind::S3)
            r.target->tls = r.s3Endpoint.isEmpty() ||
                            r.s3Endpoint.startsWith(QLatin1String("https"), Qt::CaseInsensitive);
    }
    for (const QString& complaint : r.complaints)
        notices.push_back({Notice::Kind::Line, complaint});
    return r;
}

} // namespace tq
