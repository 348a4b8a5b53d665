#include "platform/free_space.h"
#include "platform/posix/link_trust.h"
#include "platform/posix/native_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/statvfs.h>

namespace tq::fs {

Result<std::uint64_t> availableBytes(const QByteArray& path) {
    const QString message =
        QStringLiteral("Unable to read the free space of \"%1\"").arg(QString::fromUtf8(path));
    std::string p;
    if (!posix::nativePath(path, p))
        return Failure{message, QString::fromLocal8Bit(std::strerror(EINVAL)), Why::System, EINVAL};
    // The file system of the folder the rule for links reaches: another
    // user's link there must not make a full disk of theirs count for it.
    Result<int> opened = posix::openVouched(AT_FDCWD, p, O_RDONLY | O_DIRECTORY);
    if (!opened) {
        Failure f = opened.failure();
        f.message = message;
        return f;
    }
    const posix::UniqueFd folder(*opened);
    struct statvfs st {};
    int rc;
    do
        rc = ::fstatvfs(folder.get(), &st);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return Failure{message, QString::fromLocal8Bit(std::strerror(errno)), Why::System, errno};
    return std::uint64_t(st.f_bavail) * std::uint64_t(st.f_frsize);
}

} // namespace tq::fs
