// Single files by path: whether they are there, their time, their bytes.
#include "platform/file_system.h"
#include "platform/posix/link_trust.h"
#include "platform/posix/native_path.h"
#include "platform/posix/system_error.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/writer_detection.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::fs {

using posix::failure;
using posix::nativePath;

// Links are followed by plain stat, without the rule that reachPath applies. A failure of any
// kind, such as a folder above that may not be searched, reads as false.
bool folderExists(const QByteArray& path) {
    std::string p;
    struct stat st {};
    return nativePath(path, p) && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const QByteArray& path) {
    std::string p;
    struct stat st {};
    return nativePath(path, p) && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes the name itself: for a symbolic link the link goes and its target stays. A file already
// missing gives false too.
bool deleteFile(const QByteArray& path) {
    std::string p;
    return nativePath(path, p) && ::unlink(p.c_str()) == 0;
}

Result<UtcTime> lastWriteTime(const QByteArray& path) {
    std::string p;
    // Stays EINVAL only when the path has no native form; a path that was walked but leads to no
    // file ends as ENOENT below.
    int err = EINVAL;
    if (nativePath(path, p)) {
        const Result<posix::Reached> r = posix::reachPath(AT_FDCWD, p);
        if (r && r->exists())
            return utcFromNs(posix::nanoseconds(r->st.st_mtim));
        if (!r) {
            // The walk's own reason and code are kept, so a refused link can still be told from a
            // missing file; only the message is replaced.
            Failure f = r.failure();
            f.message = QStringLiteral("Cannot read the last-write time of \"%1\"")
                            .arg(QString::fromUtf8(path));
            return f;
        }
        err = ENOENT;
    }
    return failure(
        err,
        QStringLiteral("Cannot read the last-write time of \"%1\"").arg(QString::fromUtf8(path)));
}

namespace {

// Up to `most` bytes.
Result<QByteArray> readAll(int file, qsizetype most = std::numeric_limits<qsizetype>::max()) {
    QByteArray data;
    char buf[65536];
    for (;;) {
        // Asks for no more than the room left. Once `most` bytes are in, the request is for 0
        // bytes, read returns 0, and the loop ends as at the end of the file. With `most` at
        // 65537, full reads ask for 65536, then 1, then 0.
        const ssize_t n = ::read(
            file, buf, size_t(std::min<qsizetype>(qsizetype(sizeof buf), most - data.size())));
        if (n == 0)
            return data;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure(errno);
        data.append(buf, n);
    }
}

// The file at `path` opened to be read, links passing the rule; `st` what
// was opened.
Result<int> openToRead(const QByteArray& path, struct stat* st, int flags = 0) {
    std::string p;
    if (!nativePath(path, p))
        return failure(EINVAL);
    // The descriptor comes back bare: the caller has to take ownership of it at once.
    return posix::openVouched(AT_FDCWD, p, O_RDONLY | O_NOCTTY | flags, st);
}

} // namespace

Result<QByteArray> readWholeFile(const QByteArray& path) {
    Result<int> opened = openToRead(path, nullptr);
    if (!opened)
        return opened.failure();
    const posix::UniqueFd fd(*opened);
    return readAll(fd.get());
}

namespace {

// A file kept for publishing, judged by what was opened, not by what the
// name held a moment before.
Result<QByteArray> readKept(const QByteArray& path, qsizetype most, bool othersMayRead) {
    struct stat st {};
    // Not blocking: a FIFO's open waits for a writer, and nothing would
    // end that wait, not even a stop.
    Result<int> opened = openToRead(path, &st, O_NONBLOCK);
    // EINVAL can mean a path without a native form or something that is no regular file. The
    // second look by name only picks the clearer message; nothing is read on the strength of it.
    if (!opened) {
        // What is no regular file (a FIFO, a device) is not opened at all.
        if (std::string p; opened.failure().code == EINVAL && nativePath(path, p) &&
                           ::stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return notARegularFile();
        return opened.failure();
    }
    const posix::UniqueFd fd(*opened);
    if (!S_ISREG(st.st_mode))
        return notARegularFile();
    // Ownership comes before the mode, since an owner can change the mode at will. Root gets no
    // exception: it too must own the file.
    if (st.st_uid != ::geteuid())
        return Failure{{},
                       QStringLiteral("it belongs to another user; it must be yours alone"),
                       Why::System,
                       EPERM};
    // Tests the write bits of group and others: 0644 passes, while 0664 leaves 020 and is refused.
    if (othersMayRead && (st.st_mode & 022) != 0)
        return Failure{{},
                       QStringLiteral("others may change it (mode %1); make it yours alone to "
                                      "change: chmod go-w %2")
                           .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'))
                           .arg(QString::fromUtf8(path)),
                       Why::System,
                       EACCES};
    // Here any bit for group or others refuses the file: 0600 passes, 0640 leaves 040 and does
    // not.
    if (!othersMayRead && (st.st_mode & 077) != 0)
        return Failure{{},
                       QStringLiteral("others may read or change it (mode %1); make it yours "
                                      "alone: chmod 600 %2")
                           .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'))
                           .arg(QString::fromUtf8(path)),
                       Why::System,
                       EACCES};
    // One byte beyond the limit is enough to show that a file is too large without reading the
    // rest. With `most` at 4096, a file of 4096 bytes passes and a longer one stops at 4097.
    // `most` must stay below the largest qsizetype, or the sum overflows.
    Result<QByteArray> read = readAll(fd.get(), most + 1);
    if (read && read->size() > most)
        return largerThan(most);
    return read;
}

} // namespace

// For content that others must not even read, so modes such as 0644 are refused.
Result<QByteArray> readPrivateFile(const QByteArray& path, qsizetype most) {
    return readKept(path, most, false);
}

// For content that others may see but not alter; owner and size are checked as in readPrivateFile.
Result<QByteArray> readOwnFile(const QByteArray& path, qsizetype most) {
    return readKept(path, most, true);
}

} // namespace tq::fs
