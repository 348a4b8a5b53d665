#pragma once
// One connection to the remote host, as publishing needs it. Paths are
// relative to the target's folder, "/"-separated. Every call gives up at a
// bounded time, and at once when the cancel flag is set.
#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace tq {

struct Credentials;
struct RemoteSettings;

class Transfer {
  public:
    virtual ~Transfer() = default;
    // Whether one upload replaces a file at once (S3): no temporary name.
    virtual bool putIsAtomic() const = 0;
    // The names in `folder` ("" the target's own); a missing folder has none.
    // The first call connects and logs in (verifying the certificate).
    virtual Result<QStringList> list(const QString& folder) = 0;
    // `bytes` as `path`, creating the folders missing on the way.
    virtual Status put(const QString& path, const QByteArray& bytes) = 0;
    // `from` renamed over `to` in one step: `to` is never missing.
    virtual Status renameOver(const QString& from, const QString& to) = 0;
    virtual Status remove(const QString& path) = 0;
};

using TransferMaker = std::function<std::unique_ptr<Transfer>(const std::atomic<bool>& cancel)>;

// How long one call waits: for the connection, for the next byte of a
// remote that stopped, and in all, beside its upload at the slowest pace
// allowed (a remote that trickles). Tests shorten them.
struct TimeLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(15)};
    std::chrono::milliseconds stalled{std::chrono::seconds(30)};
    std::chrono::milliseconds longest{std::chrono::seconds(120)};
    qsizetype slowestUpload{16 * 1024}; // bytes a second
    // The whole of a call that sends `bytes`.
    std::chrono::milliseconds longestFor(qsizetype bytes) const {
        return longest + std::chrono::seconds(bytes / slowestUpload);
    }
};

// The transfer for `settings`' target with `credentials`; std::nullopt with
// the reason where this build has none for its kind.
Result<TransferMaker> transferFor(const RemoteSettings& settings, const Credentials& credentials,
                                  const TimeLimits& limits = {});

} // namespace tq
