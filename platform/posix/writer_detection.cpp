#include "platform/posix/writer_detection.h"
#include "platform/jpeg_structure.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace tq::fs::posix {
namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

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

bool sameSizeAndTime(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

std::int64_t nanoseconds(const struct timespec& t) {
    return std::int64_t(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

bool quietFor(std::int64_t mtimeNs, std::int64_t nowUtc, std::int64_t seconds) {
    return mtimeNs <= (nowUtc - seconds) * kNsPerSecond;
}

bool changedLately(std::int64_t ctimeNs, std::int64_t nowUtc) {
    return !quietFor(ctimeNs, nowUtc, kQuietSeconds) &&
           ctimeNs <= (nowUtc + kSettledSeconds) * kNsPerSecond;
}

bool openForWritingElsewhere(int fd) {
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
    return errno == EAGAIN;
}

bool someoneWriting(int fd) {
    return hasForeignWriteLock(fd) || openForWritingElsewhere(fd);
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

Look lookAt(int fd, const struct stat& st, std::int64_t nowUtc) {
    if (shapeOf(fd, st.st_size) != JpegShape::Unfinished)
        return Look::Picture;
    return quietFor(nanoseconds(st.st_mtim), nowUtc, kSettledSeconds) ? Look::GivenUp
                                                                      : Look::Unfinished;
}

Verdict beforeCopy(int fd, const struct stat& st, std::int64_t nowUtc, Purpose purpose) {
    if (someoneWriting(fd))
        return Verdict::BeingWritten;
    // The original goes after this copy: a writer that paused and comes back
    // would write into a removed file, so only a settled whole JPEG crosses.
    if (purpose == Purpose::MoveAcross &&
        (!quietFor(nanoseconds(st.st_mtim), nowUtc, kSettledSeconds) ||
         shapeOf(fd, st.st_size) != JpegShape::Whole))
        return Verdict::BeingWritten;
    return Verdict::Take;
}

Verdict afterCopy(int fd, const struct stat& before, int copy, std::int64_t nowUtc,
                  Purpose purpose) {
    struct stat after {
    }, copied{};
    if (::fstat(fd, &after) != 0 || !sameSizeAndTime(before, after) || someoneWriting(fd) ||
        ::fstat(copy, &copied) != 0 || copied.st_size != before.st_size)
        return Verdict::BeingWritten;
    const std::int64_t mtimeNs = nanoseconds(before.st_mtim);
    switch (shapeOf(copy, copied.st_size)) {
    case JpegShape::Whole:
        return Verdict::Take;
    case JpegShape::NotJpeg: // nothing in the bytes tells: time alone must
        // (an empty file is an upload only starting)
        return purpose == Purpose::Publish && copied.st_size > 0 &&
                       quietFor(mtimeNs, nowUtc, kQuietSeconds)
                   ? Verdict::Take
                   : Verdict::BeingWritten;
    case JpegShape::Unfinished:
        return quietFor(mtimeNs, nowUtc, kSettledSeconds) ? Verdict::NotWhole
                                                          : Verdict::BeingWritten;
    }
    return Verdict::BeingWritten;
}

Verdict beforeRename(int fd, const DirEntry& listed, std::int64_t nowUtc) {
    // A rename on one file system loses nothing even mid-write, but an
    // uploader may still rename, re-date or chmod its file just after the
    // last write (rsync sets times, then permissions, by name).
    struct stat st {};
    if (::fstat(fd, &st) != 0 || nanoseconds(st.st_mtim) != listed.mtimeNs ||
        nanoseconds(st.st_ctim) != listed.ctimeNs || std::int64_t(st.st_size) != listed.size ||
        someoneWriting(fd) || !quietFor(listed.mtimeNs, nowUtc, kQuietSeconds))
        return Verdict::BeingWritten;
    return Verdict::Take;
}

} // namespace tq::fs::posix
