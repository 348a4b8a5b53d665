#include "platform/file_system.h"
#include "platform/posix/native_path.h"
#include "platform/posix/writer_detection.h"
#include "platform/wildcard.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::fs {
namespace posix {

WriterState probeWriters(int fd) {
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        return WriterState::None;
    // EAGAIN: the file is open for writing somewhere. EACCES/EINVAL: leases
    // need the file's owner or CAP_LEASE and a local file system.
    if (errno == EAGAIN)
        return WriterState::Busy;
    return hasForeignWriteLock(fd) ? WriterState::Busy : WriterState::Unknown;
}

bool hasForeignWriteLock(int fd) {
    struct flock fl {};
    fl.l_type = F_RDLCK; // a read lock conflicts only with write locks
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (::fcntl(fd, F_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

} // namespace posix

namespace {

using posix::nativePath;
using posix::WriterState;

void prepareProcess() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A lease break is announced with SIGIO, and a write past a file-size
        // limit with SIGXFSZ; both would end the process by default, while
        // the failing call already tells us what we need.
        ::signal(SIGIO, SIG_IGN);
        ::signal(SIGXFSZ, SIG_IGN);
    });
}

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    int m_fd;
};

// A file being built beside its final name; removed unless committed.
class TempFile {
  public:
    ~TempFile() {
        m_fd.reset();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    // Creates ".<name>.tq-XXXXXX" in the folder of `target`, with the
    // permissions of any new file (0666 less the umask), never 0600.
    bool create(const std::string& target) {
        const auto slash = target.rfind('/');
        const std::string dir =
            slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        if (base.size() > 200)
            base.resize(200);
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string suffix;
            for (int i = 0; i < 6; ++i)
                suffix += alphabet[QRandomGenerator::global()->bounded(36)];
            std::string candidate = dir + "." + base + ".tq-" + suffix;
            int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd.reset(fd);
                m_path = candidate;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }
    int fd() const { return m_fd.get(); }
    bool close() { return ::close(m_fd.release()) == 0; }
    bool commitAs(const std::string& target) {
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return false;
        m_path.clear();
        return true;
    }

  private:
    Fd m_fd;
    std::string m_path;
};

bool writeAll(int fd, const char* data, size_t size) {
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

// A source file held open; closing it also releases the lease, if any.
struct OpenSource {
    Fd fd;
    struct stat st {};
    bool statted{false};
    WriterState writers{WriterState::Unknown};
    bool stat() {
        statted = statted || ::fstat(fd.get(), &st) == 0;
        return statted;
    }
};

// Opens a regular file for reading unless another process still writes it.
bool openQuietSource(int dirFd, const char* path, OpenSource& src) {
    // O_NONBLOCK: a FIFO named like a picture must not hang the update.
    src.fd.reset(::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!src.fd.valid())
        return false;
    src.writers = posix::probeWriters(src.fd.get());
    if (src.writers == WriterState::Busy)
        return false;
    // A lease is only ever granted on a regular file.
    return src.writers == WriterState::None || (src.stat() && S_ISREG(src.st.st_mode));
}

bool sameSizeAndTime(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool copyOpenSource(OpenSource& src, const std::string& dst, bool keepTime) {
    TempFile tmp;
    if ((keepTime || src.writers == WriterState::Unknown) && !src.stat())
        return false;
    if (!tmp.create(dst) || !copyBytes(src.fd.get(), tmp.fd()))
        return false;
    if (keepTime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, src.st.st_mtim};
        if (::futimens(tmp.fd(), times) != 0)
            return false;
    }
    if (src.writers == WriterState::Unknown) {
        // Without a lease a writer could have been at work: accept the copy
        // only when the source did not change while it was read.
        struct stat after {};
        if (::fstat(src.fd.get(), &after) != 0 || !sameSizeAndTime(src.st, after))
            return false;
    }
    return tmp.close() && tmp.commitAs(dst);
}

} // namespace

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

Folder::Folder(const QByteArray& path) : m_path(path) {
    std::string p;
    if (nativePath(path, p))
        m_fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

Folder::~Folder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<DirEntry> Folder::list(const QByteArray& pattern) const {
    std::vector<DirEntry> entries;
    const int dupFd = m_fd >= 0 ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
    DIR* dir = dupFd >= 0 ? ::fdopendir(dupFd) : nullptr;
    if (!dir) {
        if (dupFd >= 0)
            ::close(dupFd);
        return entries;
    }
    ::rewinddir(dir); // a duplicate shares the read position
    while (const dirent* de = ::readdir(dir)) {
        const QByteArrayView name(de->d_name);
        if (name == "." || name == ".." || !wildcardMatch(pattern, name))
            continue;
        struct stat st {};
        // A dangling link is still an entry: it then carries its own time.
        if (::fstatat(m_fd, de->d_name, &st, 0) != 0 &&
            ::fstatat(m_fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back({name.toByteArray(), std::int64_t(st.st_mtim.tv_sec)});
    }
    ::closedir(dir);
    return entries;
}

bool Folder::moveEntry(const QByteArray& name, const QByteArray& destination) const {
    prepareProcess();
    std::string n, d;
    OpenSource source;
    if (m_fd < 0 || !nativePath(name, n) || !nativePath(destination, d) ||
        !openQuietSource(m_fd, n.c_str(), source))
        return false;
    if (::renameat(m_fd, n.c_str(), m_fd, d.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Another file system: the copy lands whole, with the picture's own time,
    // before the original goes.
    std::string folder;
    nativePath(m_path, folder);
    const std::string target = d.front() == '/' ? d : folder + d;
    return copyOpenSource(source, target, true) && ::unlinkat(m_fd, n.c_str(), 0) == 0;
}

std::vector<DirEntry> listMatching(const QByteArray& folder, const QByteArray& pattern) {
    return Folder(folder).list(pattern);
}

bool copyFile(const QByteArray& src, const QByteArray& dst) {
    prepareProcess();
    std::string s, d;
    OpenSource source;
    return nativePath(src, s) && nativePath(dst, d) &&
           openQuietSource(AT_FDCWD, s.c_str(), source) && copyOpenSource(source, d, false);
}

bool moveFile(const QByteArray& src, const QByteArray& dst) {
    const qsizetype cut = std::max(src.lastIndexOf('/'), src.lastIndexOf('\\')) + 1;
    return Folder(cut > 0 ? src.left(cut) : QByteArray(".")).moveEntry(src.mid(cut), dst);
}

bool deleteFile(const QByteArray& path) {
    std::string p;
    return nativePath(path, p) && ::unlink(p.c_str()) == 0;
}

Result<std::int64_t> lastWriteTime(const QByteArray& path) {
    std::string p;
    struct stat st {};
    if (!nativePath(path, p))
        errno = EINVAL;
    else if (::stat(p.c_str(), &st) == 0)
        return std::int64_t(st.st_mtime);
    const int err = errno;
    return Failure{
        QStringLiteral("Cannot read the last-write time of \"%1\"").arg(QString::fromUtf8(path)),
        errnoText(err), err};
}

std::optional<SaveError> saveLines(const QByteArray& path, const QByteArrayList& lines,
                                   Durability durability) {
    prepareProcess();
    const SaveError createError{
        QStringLiteral("Unable to create file \"%1\"").arg(QString::fromUtf8(path)), {}};
    std::string p;
    if (!nativePath(path, p))
        return SaveError{createError.message, errnoText(EINVAL)};
    QByteArray data;
    qsizetype total = 0;
    for (const QByteArray& line : lines)
        total += line.size() + 2;
    data.reserve(total);
    for (const QByteArray& line : lines) {
        data += line;
        data += "\r\n";
    }
    TempFile tmp;
    if (!tmp.create(p))
        return SaveError{createError.message, errnoText(errno)};
    const bool flush = durability == Durability::AtomicAndFlushed;
    if (!writeAll(tmp.fd(), data.constData(), size_t(data.size())) ||
        (flush && ::fsync(tmp.fd()) != 0) || !tmp.close())
        return SaveError{QStringLiteral("Stream write error"), errnoText(errno)};
    if (!tmp.commitAs(p))
        return SaveError{createError.message, errnoText(errno)};
    if (flush) {
        const auto slash = p.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : p.substr(0, slash + 1);
        Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dfd.valid())
            ::fsync(dfd.get());
    }
    return std::nullopt;
}

std::optional<QByteArray> readWholeFile(const QByteArray& path, QString* reason) {
    const auto fail = [reason](int err) -> std::optional<QByteArray> {
        if (reason)
            *reason = errnoText(err);
        return std::nullopt;
    };
    std::string p;
    if (!nativePath(path, p))
        return fail(EINVAL);
    const Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return fail(errno);
    QByteArray data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0)
            return data;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        data.append(buf, n);
    }
}

} // namespace tq::fs
