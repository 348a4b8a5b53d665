#include "platform/file_system.h"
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
namespace {

using posix::Purpose;
using posix::Verdict;

void prepareProcess() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A write past a file-size limit raises SIGXFSZ, which would end the
        // process, while the failing call already tells us what we need.
        ::signal(SIGXFSZ, SIG_IGN);
    });
}

// The program builds paths with "/" and "\" alike; here only "/" separates.
bool nativePath(const QByteArray& path, std::string& out) {
    if (path.contains('\0'))
        return false;
    out.assign(path.constData(), size_t(path.size()));
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return true;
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
            // Read and write: the copied picture is checked before it counts.
            int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

// A source file held open.
struct OpenSource {
    Fd fd;
    struct stat st {};
};

Failure failureOf(int err) {
    return {{}, errnoText(err), err};
}

Failure refusal(Verdict v) {
    return v == Verdict::NotWhole ? Failure{QStringLiteral("not a whole picture"), {}, EBADMSG}
                                  : Failure{QStringLiteral("still being written"), {}, EBUSY};
}

// Opens a regular file for reading; only looks, so no writer ever waits.
Status openSource(int dirFd, const char* path, OpenSource& src) {
    // O_NONBLOCK: a FIFO named like a picture must not hang the update.
    src.fd.reset(::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!src.fd.valid() || ::fstat(src.fd.get(), &src.st) != 0)
        return failureOf(errno);
    if (!S_ISREG(src.st.st_mode))
        return failureOf(S_ISDIR(src.st.st_mode) ? EISDIR : EINVAL);
    return {};
}

Status copyOpenSource(const OpenSource& src, const std::string& dst, bool keepTime,
                      std::int64_t nowUtc, Purpose purpose) {
    if (const Verdict v = posix::beforeCopy(src.fd.get(), src.st, nowUtc, purpose);
        v != Verdict::Take)
        return refusal(v);
    TempFile tmp;
    if (!tmp.create(dst) || !copyBytes(src.fd.get(), tmp.fd()))
        return failureOf(errno);
    if (keepTime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, src.st.st_mtim};
        if (::futimens(tmp.fd(), times) != 0)
            return failureOf(errno);
    }
    if (const Verdict v = posix::afterCopy(src.fd.get(), src.st, tmp.fd(), nowUtc, purpose);
        v != Verdict::Take)
        return refusal(v);
    if (!tmp.close() || !tmp.commitAs(dst))
        return failureOf(errno);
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
        EntryKind kind = EntryKind::Dangling;
        // A dangling link is still an entry: it then carries its own time.
        if (::fstatat(m_fd, de->d_name, &st, 0) == 0)
            kind = S_ISREG(st.st_mode)   ? EntryKind::Regular
                   : S_ISDIR(st.st_mode) ? EntryKind::Folder
                                         : EntryKind::Other;
        else if (::fstatat(m_fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back({name.toByteArray(), std::int64_t(st.st_mtim.tv_sec),
                           posix::nanoseconds(st.st_mtim), std::int64_t(st.st_size), kind});
    }
    ::closedir(dir);
    return entries;
}

bool Folder::moveEntry(const DirEntry& entry, const QByteArray& destination,
                       std::int64_t nowUtc) const {
    prepareProcess();
    std::string n, d;
    OpenSource source;
    if (m_fd < 0 || entry.kind != EntryKind::Regular || !nativePath(entry.name, n) ||
        !nativePath(destination, d))
        return false;
    // Settled pictures, the bulk of a backlog, go without being opened.
    if (!posix::quietFor(entry.mtimeNs, nowUtc, posix::kSettledSeconds) &&
        (!openSource(m_fd, n.c_str(), source) ||
         posix::beforeRename(source.fd.get(), entry.mtimeNs, entry.size, nowUtc) != Verdict::Take))
        return false;
    if (::renameat(m_fd, n.c_str(), m_fd, d.c_str()) == 0)
        return true;
    if (errno != EXDEV || (!source.fd.valid() && !openSource(m_fd, n.c_str(), source)))
        return false;
    // Another file system: the copy lands whole, with the picture's own time,
    // before the original goes.
    std::string folder;
    nativePath(m_path, folder);
    const std::string target = d.front() == '/' ? d : folder + d;
    return copyOpenSource(source, target, true, nowUtc, Purpose::MoveAcross) &&
           ::unlinkat(m_fd, n.c_str(), 0) == 0;
}

bool Folder::canRead(const QByteArray& name) const {
    std::string n;
    OpenSource source;
    return m_fd >= 0 && nativePath(name, n) && openSource(m_fd, n.c_str(), source);
}

std::vector<DirEntry> listMatching(const QByteArray& folder, const QByteArray& pattern) {
    return Folder(folder).list(pattern);
}

Status copyFile(const QByteArray& src, const QByteArray& dst, std::int64_t nowUtc) {
    prepareProcess();
    std::string s, d;
    if (!nativePath(src, s) || !nativePath(dst, d))
        return failureOf(EINVAL);
    OpenSource source;
    if (Status opened = openSource(AT_FDCWD, s.c_str(), source); !opened)
        return opened;
    return copyOpenSource(source, d, false, nowUtc, Purpose::Publish);
}

bool moveFile(const QByteArray& src, const QByteArray& dst, std::int64_t nowUtc) {
    const qsizetype cut = std::max(src.lastIndexOf('/'), src.lastIndexOf('\\')) + 1;
    const Folder folder(cut > 0 ? src.left(cut) : QByteArray("."));
    for (const DirEntry& e : folder.list(src.mid(cut)))
        if (e.name == src.mid(cut))
            return folder.moveEntry(e, dst, nowUtc);
    return false;
}

bool deleteFile(const QByteArray& path) {
    std::string p;
    return nativePath(path, p) && ::unlink(p.c_str()) == 0;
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
