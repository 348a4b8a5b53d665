#pragma once
// FTP, FTPS (explicit TLS), WebDAV and S3 through libcurl.
#include "publish/credentials.h"
#include "publish/transfer.h"
#include "settings/remote_settings.h"

namespace tq {

std::unique_ptr<Transfer> makeCurlTransfer(const RemoteSettings& settings,
                                           const Credentials& credentials, const TimeLimits& limits,
                                           const std::atomic<bool>& cancel);

} // namespace tq
