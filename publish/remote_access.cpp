/*
 * Turns the remote settings into connections that use the credentials, key and CA files as they
 * stand at that moment. open reads them once and fails early; each connection made through
 * transfers then goes to connectNow, which reads them again and makes a new inner maker only when
 * the contents differ. m_used and m_make belong together, and m_mutex guards both.
 */
#include "publish/remote_access.h"
#include "platform/file_system.h"
#include "platform/memory_privacy.h"
#include "publish/remote_file_limits.h"
#include "publish/trust_file.h"

namespace tq {
namespace {

// A transfer that cannot be made: every call fails as it would have.
class RefusedTransfer final : public Transfer {
  public:
    // putIsAtomic cannot report the failure, but its answer does not matter: Publisher and
    // checkRemote both list first and stop there.
    explicit RefusedTransfer(Failure why) : m_why(std::move(why)) {}
    bool putIsAtomic() const override { return false; }
    Result<QStringList> list(const QString&) override { return m_why; }
    Status put(const QString&, const QByteArray&) override { return m_why; }
    Status renameOver(const QString&, const QString&) override { return m_why; }
    Status remove(const QString&) override { return m_why; }

  private:
    Failure m_why;
};

// An empty path gives empty contents, not a failure.
Result<QByteArray> readNamed(const QByteArray& path, const QString& what) {
    if (path.isEmpty())
        return QByteArray();
    Result<QByteArray> read = fs::readPrivateFile(path, kMostSecretFileBytes);
    if (!read)
        return Failure{
            QStringLiteral("Cannot use the %1 \"%2\"").arg(what, QString::fromUtf8(path)),
            read.failure().reason, read.failure().why, read.failure().code};
    return read;
}

} // namespace

// For places that show only the reason: message "Cannot use it" and reason "not found" become the
// reason "Cannot use it: not found".
Failure onOneLine(const Failure& f) {
    return Failure{{},
                   f.message.isEmpty() ? f.reason : f.message + QStringLiteral(": ") + f.reason,
                   f.why,
                   f.code};
}

QString changedFilesText(const RemoteSettings& settings, const RemoteFiles& before,
                         const RemoteFiles& now) {
    return QStringLiteral("Publishing to %1 now uses the changed %2")
        .arg(settings.target ? describeTarget(*settings.target) : QString(),
             changedRemoteFiles(settings, before, now).join(QStringLiteral(", ")));
}

RemoteFiles RemoteAccess::used() const {
    const std::lock_guard lock(m_mutex);
    return m_used;
}

Result<RemoteFiles> readRemoteFiles(const RemoteSettings& settings) {
    // Every process that reads them: the window, the service, the check.
    os::keepMemoryPrivate();
    RemoteFiles files;
    const Result<Credentials> credentials = readCredentials(settings.credentialsFile);
    if (!credentials)
        return credentials.failure();
    files.credentials = *credentials;
    // Judged where the connection uses it; read here to see it change.
    if (settings.target && settings.target->kind == RemoteKind::Sftp)
        if (const Result<QByteArray> key = readNamed(settings.keyFile, QStringLiteral("key file")))
            files.key = *key;
    if (settings.target && settings.target->kind != RemoteKind::Sftp) {
        Result<QByteArray> ca = readCaFile(settings.caFile);
        if (!ca)
            return ca.failure();
        files.ca = std::move(ca).value();
    }
    return files;
}

// Both must have been read under these same settings, which supply the paths. An empty `before`
// names each file that now has contents.
QStringList changedRemoteFiles(const RemoteSettings& settings, const RemoteFiles& before,
                               const RemoteFiles& now) {
    QStringList names;
    const auto quoted = [](const QByteArray& path) {
        return u'"' + QString::fromUtf8(path) + u'"';
    };
    if (before.credentials != now.credentials)
        names << quoted(settings.credentialsFile);
    if (before.key != now.key)
        names << quoted(settings.keyFile);
    if (before.knownHosts != now.knownHosts)
        names << quoted(settings.knownHostsFile);
    if (before.ca != now.ca)
        names << quoted(settings.caFile);
    return names;
}

Result<std::shared_ptr<RemoteAccess>> RemoteAccess::open(const RemoteSettings& settings,
                                                         Tell tell) {
    Result<RemoteFiles> files = readRemoteFiles(settings);
    if (!files)
        return files.failure();
    Result<TransferMaker> make = transferFor(settings, files->credentials);
    if (!make)
        return make.failure();
    return std::make_shared<RemoteAccess>(settings, std::move(files).value(),
                                          std::move(make).value(), std::move(tell));
}

RemoteAccess::RemoteAccess(const RemoteSettings& settings, RemoteFiles files, TransferMaker make,
                           Tell tell)
    : m_settings(settings), m_tell(std::move(tell)), m_used(std::move(files)),
      m_make(std::move(make)) {}

TransferMaker RemoteAccess::transfers() {
    // The maker shares ownership, so this object lives as long as a worker may still connect.
    return [self = shared_from_this()](const std::atomic<bool>& cancel) {
        return self->connectNow(cancel);
    };
}

bool RemoteAccess::changed() const {
    // Read outside the lock, so that slow files do not hold up a connection. Files that cannot be
    // read count as changed, so that follow opens them again and learns why.
    const Result<RemoteFiles> now = readRemoteFiles(m_settings);
    const std::lock_guard lock(m_mutex);
    return !now || *now != m_used;
}

std::unique_ptr<Transfer> RemoteAccess::connectNow(const std::atomic<bool>& cancel) {
    Result<RemoteFiles> now = readRemoteFiles(m_settings);
    if (!now)
        return std::make_unique<RefusedTransfer>(onOneLine(now.failure()));
    TransferMaker make;
    {
        const std::lock_guard lock(m_mutex);
        if (*now != m_used) {
            // Made before anything is stored: if it fails, m_used still differs from the files and
            // the next attempt tries again.
            Result<TransferMaker> fresh = transferFor(m_settings, now->credentials);
            if (!fresh)
                return std::make_unique<RefusedTransfer>(fresh.failure());
            // m_mutex is held here and is not recursive, so m_tell must not call used or changed
            // on this object. The text needs the old m_used, so this comes before the move.
            if (m_tell)
                m_tell(changedFilesText(m_settings, m_used, *now));
            m_used = std::move(now).value();
            m_make = std::move(fresh).value();
        }
        // Copied so that the connection is made without the lock.
        make = m_make;
    }
    return make(cancel);
}

} // namespace tq
