#include "publish/transfer.h"
#include "publish/credentials.h"
#include "publish/curl_transfer.h"
#include "settings/remote_settings.h"

namespace tq {

Result<TransferMaker> transferFor(const RemoteSettings& settings, const Credentials& credentials) {
    if (!settings.target)
        return Failure{{}, QStringLiteral("no \"Publish to\" in [Remote]")};
    if (settings.target->kind == RemoteKind::Sftp)
        return Failure{{},
                       QStringLiteral("sftp:// is not yet built into this program; use "
                                      "ftps://, https:// (WebDAV) or s3://")};
    return TransferMaker([settings, credentials](const std::atomic<bool>& cancel) {
        return makeCurlTransfer(settings, credentials, cancel);
    });
}

} // namespace tq
