/*
 * Turns errno values into Failure objects; missingFile takes the same route with ENOENT, so it
 * reads like a failed system call.
 */
#include "platform/posix/system_error.h"
#include "platform/missing_file.h"

#include <cerrno>
#include <cstring>

namespace tq::fs::posix {

Failure failure(int err, const QString& message) {
    return Failure{message, QString::fromLocal8Bit(std::strerror(err)),
                   err == EBUSY ? Why::BeingWritten : Why::System, err};
}

} // namespace tq::fs::posix

namespace tq::fs {

Failure missingFile() {
    return posix::failure(ENOENT);
}

} // namespace tq::fs
