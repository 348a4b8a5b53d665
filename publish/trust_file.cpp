/*
 * Reads the CA file into bytes and rewords a failed read so that its message names the path.
 */
#include "publish/trust_file.h"
#include "platform/file_system.h"
#include "publish/remote_file_limits.h"

namespace tq {

Result<QByteArray> readCaFile(const QByteArray& path) {
    if (path.isEmpty())
        return QByteArray();
    Result<QByteArray> read = fs::readOwnFile(path, kMostTrustFileBytes);
    // Reason, why and code pass through unchanged; only the message is new.
    if (!read)
        return Failure{QStringLiteral("Cannot use the CA file \"%1\"").arg(QString::fromUtf8(path)),
                       read.failure().reason, read.failure().why, read.failure().code};
    return read;
}

} // namespace tq
