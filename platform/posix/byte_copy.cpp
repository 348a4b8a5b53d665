#include "platform/posix/byte_copy.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>
#include <unistd.h>

namespace tq::fs::posix {

void prepareForWrites() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A write past a file-size limit raises SIGXFSZ, which would end the
        // process, while the failing call already tells us what we need.
        ::signal(SIGXFSZ, SIG_IGN);
    });
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool copyBytes(int in, int out) {
    // The kernel copies (and may share extents) where it can.
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
            break;
        return false;
    }
    static thread_local std::string buffer(size_t(1) << 20, '\0');
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || !writeAll(out, buffer.data(), size_t(n)))
            return false;
    }
}

} // namespace tq::fs::posix
