#include "platform/file_system.h"
#include "platform/posix/native_path.h"
#include "platform/posix/writer_detection.h"
#include "platform/wildcard.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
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

Failure failure(int err, const QString& message = {}) {
    return Failure{message, errnoText(err), err};
}

// The folder part of a path with its final "/", or "" for a bare name.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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

// Temporary files are named ".<name>.tq-" and six of these, so that the ones a
// crash left behind can be told from anything else.
constexpr char kTempTag[] = ".tq-";
constexpr std::size_t kTempRandomLength = 6;
constexpr char kTempAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

bool isLeftoverTemporaryName(std::string_view name) {
    const std::size_t tagLength = sizeof kTempTag - 1;
    const std::size_t tail = tagLength + kTempRandomLength;
    if (name.size() < 1 + tail || name.front() != '.' ||
        name.substr(name.size() - tail, tagLength) != kTempTag)
        return false;
    const std::string_view random = name.substr(name.size() - kTempRandomLength);
    return random.find_first_not_of(kTempAlphabet) == std::string_view::npos;
}

// A file being built beside its final name; removed unless committed.
class TempFile {
  public:
    ~TempFile() { discard(); }
    // Creates ".<name>.tq-XXXXXX" in the folder of `target`, with the
    // permissions of any new file (0666 less the umask), never 0600.
    bool create(const std::string& target) {
        const std::string dir = folderOf(target);
        std::string base = target.substr(dir.size());
        if (base.size() > 200)
            base.resize(200);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string suffix;
            for (std::size_t i = 0; i < kTempRandomLength; ++i)
                suffix += kTempAlphabet[QRandomGenerator::global()->bounded(
                    int(sizeof kTempAlphabet - 1))];
            std::string candidate = dir + "." + base + kTempTag + suffix;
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
    bool created() const { return !m_path.empty(); }
    int fd() const { return m_fd.get(); }
    // Owner and group of `st`, unless they are this file's already.
    bool giveOwner(const struct stat& st) {
        struct stat own {};
        if (::fstat(fd(), &own) != 0)
            return false;
        return (own.st_uid == st.st_uid && own.st_gid == st.st_gid) ||
               ::fchown(fd(), st.st_uid, st.st_gid) == 0;
    }
    // After giveOwner: a change of owner clears the set-id bits.
    bool giveMode(mode_t mode) { return ::fchmod(fd(), mode & 07777) == 0; }
    bool close() { return ::close(m_fd.release()) == 0; }
    bool commitAs(const std::string& target) {
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return false;
        m_path.clear();
        return true;
    }
    void discard() {
        m_fd.reset();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
        m_path.clear();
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

// The file that `path` finally names, symbolic links followed; for a
// dangling link, the file it would name once created.
bool followLinks(std::string& path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n < 0)
            return false;
        if (n == ssize_t(sizeof link)) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string target(link, size_t(n));
        path = target.front() == '/' ? target : folderOf(path) + target;
    }
    errno = ELOOP;
    return false;
}

// A file with no write permission at all was marked read-only on purpose;
// root passes access(), so the mode is looked at too.
Status writableFile(const std::string& path, const struct stat& st) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return failure(errno);
    if ((st.st_mode & 0222) == 0)
        return failure(EACCES);
    return {};
}

// New content for a file, by one of the two ways of file_system.h.
class Replacement {
  public:
    explicit Replacement(const QByteArray& shownPath)
        : m_createError(
              QStringLiteral("Unable to create file \"%1\"").arg(QString::fromUtf8(shownPath))) {}

    Status open(const std::string& path) {
        m_path = path;
        if (!followLinks(m_path))
            return failure(errno, m_createError);
        struct stat st {};
        const bool exists = ::stat(m_path.c_str(), &st) == 0;
        if (!exists && errno != ENOENT)
            return failure(errno, m_createError);
        if (!exists || !S_ISREG(st.st_mode)) // a folder in the way makes the rename fail
            return m_tmp.create(m_path) ? Status{} : failure(errno, m_createError);
        if (auto writable = writableFile(m_path, st); !writable)
            return failure(writable.failure().code, m_createError);
        if (st.st_nlink > 1)
            return openInPlace();
        if (!m_tmp.create(m_path))
            return errno == EACCES || errno == EPERM ? openInPlace()
                                                     : failure(errno, m_createError);
        if (!m_tmp.giveOwner(st)) {
            m_tmp.discard();
            return openInPlace();
        }
        return m_tmp.giveMode(st.st_mode) ? Status{} : failure(errno, m_createError);
    }

    int fd() const { return m_tmp.created() ? m_tmp.fd() : m_inPlace.get(); }

    // Puts the written content in place; flushed to disk when asked.
    Status commit(bool flush) {
        const QString writeError = QStringLiteral("Stream write error");
        if (!m_tmp.created()) {
            const off_t end = ::lseek(m_inPlace.get(), 0, SEEK_CUR);
            if (end < 0 || ::ftruncate(m_inPlace.get(), end) != 0 ||
                (flush && ::fsync(m_inPlace.get()) != 0) || ::close(m_inPlace.release()) != 0)
                return failure(errno, writeError);
            return {};
        }
        if ((flush && ::fsync(m_tmp.fd()) != 0) || !m_tmp.close())
            return failure(errno, writeError);
        if (!m_tmp.commitAs(m_path))
            return failure(errno, m_createError);
        if (flush) {
            const std::string dir = folderOf(m_path);
            const Fd dfd(
                ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dfd.valid())
                ::fsync(dfd.get());
        }
        return {};
    }

  private:
    // Not atomic: a reader may see the file half-written.
    Status openInPlace() {
        m_inPlace.reset(::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        return m_inPlace.valid() ? Status{} : failure(errno, m_createError);
    }

    QString m_createError;
    std::string m_path;
    TempFile m_tmp;
    Fd m_inPlace;
};

// Without a lease a writer could have been at work: a copy counts only when
// the source did not change while it was read.
bool unchangedSinceOpened(OpenSource& src) {
    if (src.writers != WriterState::Unknown)
        return true;
    struct stat after {};
    return ::fstat(src.fd.get(), &after) == 0 && sameSizeAndTime(src.st, after);
}

// Across file systems the picture arrives whole, as it was: its bytes, time,
// mode and, where allowed, owner and group.
Status moveAcross(OpenSource& src, const std::string& target) {
    TempFile tmp;
    if (!src.stat() || !tmp.create(target))
        return failure(errno);
    if (!tmp.giveOwner(src.st))
        (void)!::fchown(tmp.fd(), uid_t(-1), src.st.st_gid); // the group may still go
    const struct timespec times[2] = {{0, UTIME_OMIT}, src.st.st_mtim};
    if (!tmp.giveMode(src.st.st_mode) || !copyBytes(src.fd.get(), tmp.fd()) ||
        ::futimens(tmp.fd(), times) != 0)
        return failure(errno);
    if (!unchangedSinceOpened(src))
        return failure(EBUSY);
    if (!tmp.close() || !tmp.commitAs(target))
        return failure(errno);
    return {};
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

Status Folder::moveEntry(const QByteArray& name, const QByteArray& destination) const {
    prepareProcess();
    std::string n, d;
    if (m_fd < 0)
        return failure(EBADF);
    if (!nativePath(name, n) || !nativePath(destination, d))
        return failure(EINVAL);
    OpenSource source;
    if (!openQuietSource(m_fd, n.c_str(), source))
        return failure(source.writers == WriterState::Busy ? EBUSY : errno);
    if (::renameat(m_fd, n.c_str(), m_fd, d.c_str()) == 0)
        return {};
    if (errno != EXDEV)
        return failure(errno);
    // Another file system: the copy lands whole before the original goes.
    std::string folder;
    nativePath(m_path, folder);
    if (auto moved = moveAcross(source, d.front() == '/' ? d : folder + d); !moved)
        return moved;
    return ::unlinkat(m_fd, n.c_str(), 0) == 0 ? Status{} : failure(errno);
}

std::vector<DirEntry> listMatching(const QByteArray& folder, const QByteArray& pattern) {
    return Folder(folder).list(pattern);
}

Status copyFile(const QByteArray& src, const QByteArray& dst) {
    prepareProcess();
    std::string s, d;
    if (!nativePath(src, s) || !nativePath(dst, d))
        return failure(EINVAL);
    OpenSource source;
    if (!openQuietSource(AT_FDCWD, s.c_str(), source))
        return failure(source.writers == WriterState::Busy ? EBUSY : errno);
    if (source.writers == WriterState::Unknown && !source.stat())
        return failure(errno);
    Replacement out(dst);
    if (auto opened = out.open(d); !opened)
        return opened;
    if (!copyBytes(source.fd.get(), out.fd()))
        return failure(errno, QStringLiteral("Stream write error"));
    if (!unchangedSinceOpened(source))
        return failure(EBUSY);
    return out.commit(false);
}

Status moveFile(const QByteArray& src, const QByteArray& dst) {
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

Status saveLines(const QByteArray& path, const QByteArrayList& lines, Durability durability) {
    prepareProcess();
    QByteArray data;
    qsizetype total = 0;
    for (const QByteArray& line : lines)
        total += line.size() + 2;
    data.reserve(total);
    for (const QByteArray& line : lines) {
        data += line;
        data += "\r\n";
    }
    Replacement out(path);
    std::string p;
    if (!nativePath(path, p))
        return failure(EINVAL,
                       QStringLiteral("Unable to create file \"%1\"").arg(QString::fromUtf8(path)));
    if (auto opened = out.open(p); !opened)
        return opened;
    if (!writeAll(out.fd(), data.constData(), size_t(data.size())))
        return failure(errno, QStringLiteral("Stream write error"));
    return out.commit(durability == Durability::AtomicAndFlushed);
}

Status checkWritable(const QByteArray& path) {
    std::string p;
    if (!nativePath(path, p))
        return failure(EINVAL);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return errno == ENOENT ? Status{} : failure(errno);
    return writableFile(p, st);
}

int removeLeftoverTemporaries(const QByteArray& folder) {
    std::string p;
    if (!nativePath(folder, p))
        return 0;
    const Fd dirFd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int listFd = dirFd.valid() ? ::fcntl(dirFd.get(), F_DUPFD_CLOEXEC, 0) : -1;
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return 0;
    }
    std::vector<std::string> leftovers;
    while (const dirent* de = ::readdir(dir))
        if (isLeftoverTemporaryName(de->d_name))
            leftovers.emplace_back(de->d_name);
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : leftovers) {
        struct stat st {};
        // Only plain files: a folder or link of that name is someone else's.
        if (::fstatat(dirFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && ::unlinkat(dirFd.get(), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

Result<QByteArray> readWholeFile(const QByteArray& path) {
    std::string p;
    if (!nativePath(path, p))
        return failure(EINVAL);
    const Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return failure(errno);
    QByteArray data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0)
            return data;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure(errno);
        data.append(buf, n);
    }
}

} // namespace tq::fs
