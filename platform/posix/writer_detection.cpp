#include "platform/posix/writer_detection.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace tq::fs::posix {
namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

} // namespace

std::int64_t nanoseconds(const struct timespec& t) {
    return std::int64_t(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

FileVersion versionOf(const struct stat& st) {
    return FileVersion{nanoseconds(st.st_mtim), std::int64_t(st.st_size), nanoseconds(st.st_ctim)};
}

JpegShape shapeOf(int fd, std::int64_t size) {
    // The header segments usually lie in the first few KB: one read for them.
    unsigned char head[4096];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    const std::int64_t held = got > 0 ? got : 0;
    return jpegShape(size, [&](std::int64_t offset, unsigned char* buffer, int count) {
        if (offset >= 0 && offset + count <= held) {
            std::memcpy(buffer, head + offset, size_t(count));
            return true;
        }
        return ::pread(fd, buffer, size_t(count), off_t(offset)) == count;
    });
}

std::optional<bool> openForWritingElsewhere(int fd) {
    static std::once_flag once;
    // A writer's open during the probe breaks the lease, which is told with
    // SIGIO; the probe lets go at once anyway.
    std::call_once(once, [] {
        struct sigaction current {};
        // A handler of its own (an ignore would be inherited across exec by
        // every child), and only where nobody set one.
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction quiet {};
            quiet.sa_handler = [](int) {};
            sigemptyset(&quiet.sa_mask);
            quiet.sa_flags = SA_RESTART;
            ::sigaction(SIGIO, &quiet, nullptr);
        }
    });
    // A read lease is refused while anyone holds the file open for writing.
    // Only the file's owner, root or CAP_LEASE may take one: otherwise
    // nothing is learnt.
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN)
        return true;
    return std::nullopt;
}

bool hasForeignWriteLock(int fd) {
    struct flock fl {};
    fl.l_type = F_RDLCK; // a read lock conflicts only with write locks
    fl.l_whence = SEEK_SET;
    // An open-file-description query also sees this process's own locks.
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
        fl = {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &fl) != 0)
            return false;
    }
    return fl.l_type != F_UNLCK;
}

bool DescriptorProbe::writerAtWork() {
    // A write lock needs an open for writing, which a granted lease rules
    // out: the locks are asked only where no lease tells.
    if (const std::optional<bool> open = openForWritingElsewhere(m_fd))
        return *open;
    return hasForeignWriteLock(m_fd);
}

std::optional<FileVersion> DescriptorProbe::version() {
    if (const std::optional<FileVersion> opened = std::exchange(m_justOpened, std::nullopt))
        return opened;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return std::nullopt;
    return versionOf(st);
}

} // namespace tq::fs::posix
