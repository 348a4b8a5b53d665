#pragma once
// The optional [Remote] keys: where the saved page and its pictures are
// published besides the local folder. Read at start-up only, never written
// back; with no "Publish to" nothing leaves this machine. Secrets are never
// here: the credentials file holds them.
#include "core/notice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QUrl;

namespace tq {

class IniDocument;

enum class RemoteKind { Sftp, Ftp, Ftps, WebDav, S3 };

struct RemoteTarget {
    RemoteKind kind{RemoteKind::Ftp};
    bool tls{false}; // https:// for WebDAV, an https endpoint for S3
    QString host;
    int port{0}; // 0: the kind's own
    QString user;
    // The remote folder the page goes into, "/" at both ends ("/" alone for
    // the root); for S3 the key prefix ("" or ending in "/").
    QString folder;
    QString bucket; // S3 only
    bool operator==(const RemoteTarget&) const = default;
};

struct RemoteSettings {
    std::optional<RemoteTarget> target; // none: publishing is off
    QByteArray credentialsFile;         // user name, password, S3 keys
    QByteArray keyFile;                 // SFTP: the private key
    QByteArray knownHostsFile;          // SFTP: the host keys trusted
    QByteArray caFile;                  // TLS: the authorities trusted, besides the system's
    QString s3Region;                   // S3: the region signed for
    QString s3Endpoint;                 // S3: http(s)://host[:port] of the service
    // Told at start-up, before the Messages window exists: the window
    // keeps them until it first shows.
    QStringList complaints;
    bool operator==(const RemoteSettings&) const = default;
};

// The target `url` names, or why it names none. A password in it is refused
// (it would be written in the settings file); the reason never repeats it.
struct ParsedTarget {
    std::optional<RemoteTarget> target;
    QString why;
};
ParsedTarget parseRemoteTarget(const QString& url);

// The URL again, for messages: never with a password.
QString describeTarget(const RemoteTarget& target);

// "<key>: \"<was>\" -> \"<is>\"" for each [Remote] key a reload changed.
QStringList remoteSettingsChanges(const RemoteSettings& before, const RemoteSettings& after);

// A key that cannot be used gives a complaint naming it, also added to
// `notices` as a Messages line; publishing is then off.
RemoteSettings readRemoteSettings(const IniDocument& ini, std::vector<Notice>& notices);

} // namespace tq
