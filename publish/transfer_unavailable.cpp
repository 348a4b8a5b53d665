/*
 * Answers every request for a transfer with a failure, whatever the settings.
 */
#include "publish/transfer.h"

namespace tq {

Result<TransferMaker> transferFor(const RemoteSettings&, const Credentials&) {
    return Failure{{}, QStringLiteral("this build of the program cannot publish to a remote host")};
}

} // namespace tq
