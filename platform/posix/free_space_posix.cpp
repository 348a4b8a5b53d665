#include "platform/free_space.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/statvfs.h>

namespace tq::fs {

Result<std::uint64_t> availableBytes(const QByteArray& path) {
    std::string p(path.constData(), size_t(path.size()));
    for (char& c : p)
        if (c == '\\')
            c = '/';
    struct statvfs st {};
    int rc;
    do
        rc = ::statvfs(p.c_str(), &st);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return Failure{
            QStringLiteral("Unable to read the free space of \"%1\"").arg(QString::fromUtf8(path)),
            QString::fromLocal8Bit(std::strerror(errno)), errno};
    return std::uint64_t(st.f_bavail) * std::uint64_t(st.f_frsize);
}

} // namespace tq::fs
