#pragma once
// SFTP through libssh: key authentication, host keys from the known-hosts
// file alone, and a rename that replaces its target in one step.
#include "publish/credentials.h"
#include "publish/transfer.h"
#include "settings/remote_settings.h"

namespace tq {

std::unique_ptr<Transfer> makeSshTransfer(const RemoteSettings& settings,
                                          const Credentials& credentials, const TimeLimits& limits,
                                          const std::atomic<bool>& cancel);

} // namespace tq
