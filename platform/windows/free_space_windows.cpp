/*
 * Gives the free bytes of the volume that holds a folder, or a failure whose message quotes the
 * path.
 */
#include "platform/free_space.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_path.h"

namespace tq::fs {

Result<std::uint64_t> availableBytes(const QByteArray& path) {
    const QString message =
        QStringLiteral("Unable to read the free space of \"%1\"").arg(QString::fromUtf8(path));
    std::wstring p;
    if (!windows::widePath(path, p))
        return windows::notAllowedHere(message);
    // GetDiskFreeSpaceExW needs the trailing backslash when the path is a UNC share.
    if (p.back() != L'\\')
        p += L'\\';
    ULARGE_INTEGER available{}; // to this user, quotas counted
    if (!::GetDiskFreeSpaceExW(p.c_str(), &available, nullptr, nullptr))
        return windows::lastFailure(message);
    return std::uint64_t(available.QuadPart);
}

} // namespace tq::fs
