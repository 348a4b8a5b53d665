/*
 * Picks the kind of transfer from the target's scheme and from what this build was compiled with.
 * The caller gets a maker, not a connection: the transfer is built when the maker is called with a
 * cancel flag.
 */
#include "publish/transfer.h"
#include "publish/credentials.h"
#include "settings/remote_settings.h"
#if TQ_HAVE_CURL
#include "publish/curl_transfer.h"
#endif
#if TQ_HAVE_LIBSSH
#include "publish/ssh_transfer.h"
#endif

namespace tq {

Result<TransferMaker> transferFor(const RemoteSettings& settings, const Credentials& credentials,
                                  const TimeLimits& limits) {
    if (!settings.target)
        return Failure{{}, QStringLiteral("no \"Publish to\" in [Remote]")};
    const bool sftp = settings.target->kind == RemoteKind::Sftp;
#if TQ_HAVE_LIBSSH
    if (sftp)
        return TransferMaker([settings, credentials, limits](const std::atomic<bool>& cancel) {
            return makeSshTransfer(settings, credentials, limits, cancel);
        });
#endif
#if TQ_HAVE_CURL
    if (!sftp)
        return TransferMaker([settings, credentials, limits](const std::atomic<bool>& cancel) {
            return makeCurlTransfer(settings, credentials, limits, cancel);
        });
#endif
    return Failure{
        {},
        QStringLiteral("this build of the program cannot publish to %1")
            .arg(sftp ? QStringLiteral("sftp://") : QStringLiteral("this kind of target"))};
}

} // namespace tq
