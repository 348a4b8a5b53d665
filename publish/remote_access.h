#pragma once
// The way from the [Remote] settings to a connection, written once: the
// credentials file (and the SFTP key, known-hosts and CA files) read as
// each connection is made, so that a file the user corrects is taken at the
// next attempt, and that it was is told once.
#include "publish/credentials.h"
#include "publish/transfer.h"
#include "settings/remote_settings.h"

#include <functional>
#include <memory>
#include <mutex>

namespace tq {

// What the files [Remote] names hold now, as a connection uses them.
struct RemoteFiles {
    Credentials credentials;
    QByteArray key;
    QByteArray knownHosts;
    QByteArray ca;
    bool operator==(const RemoteFiles&) const = default;
};
Result<RemoteFiles> readRemoteFiles(const RemoteSettings& settings);

class RemoteAccess : public std::enable_shared_from_this<RemoteAccess> {
  public:
    using Tell = std::function<void(const QString&)>;

    // Reads the files once: what keeps publishing from starting is the
    // failure. `tell` hears, from the thread that connects, which files
    // changed when a connection first uses them.
    static Result<std::shared_ptr<RemoteAccess>> open(const RemoteSettings& settings, Tell tell);

    // Each transfer made reads the files again; one that cannot be read is
    // a transfer whose every call fails with the reason.
    TransferMaker transfers();
    // Whether the files hold other than the last connection used.
    bool changed() const;
    RemoteFiles used() const;

    RemoteAccess(const RemoteSettings& settings, RemoteFiles files, TransferMaker make, Tell tell);

  private:
    std::unique_ptr<Transfer> connectNow(const std::atomic<bool>& cancel);

    RemoteSettings m_settings;
    Tell m_tell;
    mutable std::mutex m_mutex;
    RemoteFiles m_used;
    TransferMaker m_make; // with m_used
};

// "Publishing to <where> now uses the changed <files>".
QString changedFilesText(const RemoteSettings& settings, const RemoteFiles& before,
                         const RemoteFiles& now);

// A failure's message and reason on one line, as Messages shows it.
Failure onOneLine(const Failure& f);

// The names of the files that differ between `before` and `now`, quoted.
QStringList changedRemoteFiles(const RemoteSettings& settings, const RemoteFiles& before,
                               const RemoteFiles& now);

} // namespace tq
