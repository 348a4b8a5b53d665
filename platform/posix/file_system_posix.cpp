#include "platform/file_system.h"
#include "platform/posix/link_trust.h"
#include "platform/posix/name_pattern.h"
#include "platform/posix/native_path.h"
#include "platform/posix/open_files_watch.h"
#include "platform/posix/writer_detection.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::fs {
namespace {

using posix::folderOf;
using posix::nativePath;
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

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

Failure failure(int err, const QString& message = {}) {
    return Failure{message, errnoText(err), err};
}

using Fd = posix::UniqueFd;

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
    // Creates ".<name>.tq-XXXXXX" in the folder `dirFd` (kept open by the
    // caller) beside `name`, with the permissions of any new file (0666 less
    // the umask), never 0600.
    bool create(int dirFd, const std::string& name) {
        std::string base = name;
        if (base.size() > 200)
            base.resize(200);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string suffix;
            for (std::size_t i = 0; i < kTempRandomLength; ++i)
                suffix += kTempAlphabet[QRandomGenerator::global()->bounded(
                    int(sizeof kTempAlphabet - 1))];
            std::string candidate = "." + base + kTempTag + suffix;
            // Read and write: the copied picture is checked before it counts.
            int fd = ::openat(dirFd, candidate.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd.reset(fd);
                m_dirFd = dirFd;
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
    // Renames the file over `name` in its folder.
    bool commitAs(const std::string& name) {
        if (::renameat(m_dirFd, m_path.c_str(), m_dirFd, name.c_str()) != 0)
            return false;
        m_path.clear();
        return true;
    }
    void discard() {
        m_fd.reset();
        if (!m_path.empty())
            ::unlinkat(m_dirFd, m_path.c_str(), 0);
        m_path.clear();
    }

  private:
    Fd m_fd;
    int m_dirFd{-1};
    std::string m_path; // in m_dirFd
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

Failure refusal(Verdict v) {
    return v == Verdict::NotWhole ? Failure{QStringLiteral("not a whole picture"), {}, EBADMSG}
                                  : Failure{QStringLiteral("still being written"), {}, EBUSY};
}

// Opens a regular file for reading; only looks, so no writer ever waits.
Status openSource(int dirFd, const std::string& path, OpenSource& src) {
    // O_NONBLOCK: a FIFO named like a picture must not hang the update.
    Result<int> opened = posix::openVouched(dirFd, path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!opened)
        return opened.failure();
    src.fd.reset(*opened);
    if (::fstat(src.fd.get(), &src.st) != 0)
        return failure(errno);
    if (!S_ISREG(src.st.st_mode))
        return failure(S_ISDIR(src.st.st_mode) ? EISDIR : EINVAL);
    return {};
}

// Another name for one of the user's own files, in a folder others can
// write: where the system lets anyone link to any file, an uploader may have
// made it to have the user's private file published.
bool linkedToYoursByOthers(int dirFd, const struct stat& st) {
    if (st.st_nlink <= 1 || st.st_uid != ::geteuid())
        return false;
    struct stat folder {};
    return ::fstat(dirFd, &folder) != 0 || folder.st_uid != st.st_uid ||
           (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

Failure linkedToYours() {
    return Failure{{},
                   QStringLiteral("a hard link to a file of yours, in a folder others can write"),
                   kForeignLinkCode};
}

// A folder opened through links that pass the rule only.
Result<int> openFolder(int dirFd, const std::string& path) {
    return posix::openVouched(dirFd, path.empty() ? std::string(".") : path,
                              O_RDONLY | O_DIRECTORY);
}

// A file with no write permission at all was marked read-only on purpose;
// root passes access(), so the mode is looked at too.
Status writableFile(int dirFd, const std::string& name, const struct stat& st) {
    if (::faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS) != 0)
        return failure(errno);
    if ((st.st_mode & 0222) == 0)
        return failure(EACCES);
    return {};
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// New content for a file, by one of the two ways of file_system.h.
class Replacement {
  public:
    explicit Replacement(const QByteArray& shownPath)
        : m_createError(
              QStringLiteral("Unable to create file \"%1\"").arg(QString::fromUtf8(shownPath))) {}

    Status open(const std::string& path) {
        Result<posix::Reached> reached = posix::reachPath(AT_FDCWD, path);
        if (!reached) {
            Failure f = reached.failure();
            f.message = m_createError;
            return f;
        }
        const posix::Reached& r = *reached;
        if (r.name.empty())
            return failure(EISDIR, m_createError);
        m_name = r.name;
        // A descriptor that can be flushed; the same folder the walk found.
        m_dir.reset(::openat(r.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!m_dir.valid())
            return failure(errno, m_createError);
        struct stat st {};
        const bool exists = ::fstatat(m_dir.get(), m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            return failure(errno, m_createError);
        // Still the file the walk found: a link swapped in meanwhile is not obeyed.
        if (exists != r.exists() || (exists && !sameFile(st, r.st)))
            return foreignLink();
        if (!exists || !S_ISREG(st.st_mode)) // a folder in the way makes the rename fail
            return m_tmp.create(m_dir.get(), m_name) ? Status{} : failure(errno, m_createError);
        if (auto writable = writableFile(m_dir.get(), m_name, st); !writable)
            return failure(writable.failure().code, m_createError);
        // A file with another name elsewhere may be anyone's (a link made to
        // the user's own start-up file): it is never written into, only
        // replaced by a new file under this name.
        if (st.st_nlink > 1)
            return replaceLinked();
        if (!m_tmp.create(m_dir.get(), m_name))
            return errno == EACCES || errno == EPERM ? openInPlace(st)
                                                     : failure(errno, m_createError);
        if (!m_tmp.giveOwner(st)) {
            m_tmp.discard();
            return openInPlace(st);
        }
        return m_tmp.giveMode(st.st_mode) ? Status{} : failure(errno, m_createError);
    }

    int fd() const { return m_tmp.created() ? m_tmp.fd() : m_inPlace.get(); }

    // Ends a file written in place where the new content ends, so that what
    // it holds can be checked before it counts.
    bool endHere() {
        if (m_tmp.created())
            return true;
        const off_t end = ::lseek(m_inPlace.get(), 0, SEEK_CUR);
        return end >= 0 && ::ftruncate(m_inPlace.get(), end) == 0;
    }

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
        if (!m_tmp.commitAs(m_name))
            return failure(errno, m_createError);
        if (flush)
            ::fsync(m_dir.get());
        return {};
    }

  private:
    Status replaceLinked() {
        if (!m_tmp.create(m_dir.get(), m_name))
            return Failure{m_createError,
                           QStringLiteral("it has other names (hard links), and no new file can "
                                          "be made beside it: ") +
                               errnoText(errno),
                           errno};
        // Its mode and owner may be those of anyone's file: the new one is
        // the program's own, as any new file (0666 less the umask).
        return {};
    }

    // Not atomic: a reader may see the file half-written. Readable where
    // allowed, so that a copied picture can be checked.
    // Only the very regular file that was checked: another thing renamed
    // into its place meanwhile (a FIFO would hang the update) is refused.
    Status openInPlace(const struct stat& checked) {
        constexpr int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
        m_inPlace.reset(::openat(m_dir.get(), m_name.c_str(), O_RDWR | flags));
        if (!m_inPlace.valid() && errno == EACCES)
            m_inPlace.reset(::openat(m_dir.get(), m_name.c_str(), O_WRONLY | flags));
        if (!m_inPlace.valid())
            return failure(errno, m_createError);
        struct stat st {};
        if (::fstat(m_inPlace.get(), &st) != 0 || !S_ISREG(st.st_mode) || !sameFile(st, checked) ||
            st.st_nlink > 1) {
            m_inPlace.reset();
            return failure(EAGAIN, m_createError);
        }
        const int fl = ::fcntl(m_inPlace.get(), F_GETFL);
        if (fl < 0 || ::fcntl(m_inPlace.get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
            return failure(errno, m_createError);
        return {};
    }

    Failure foreignLink() const {
        Failure f = posix::foreignLink();
        f.message = m_createError;
        return f;
    }

    QString m_createError;
    Fd m_dir;           // the folder of the file replaced
    std::string m_name; // its name there
    TempFile m_tmp;
    Fd m_inPlace;
};

// Across file systems the picture arrives whole, as it was: its bytes, time,
// mode and, where allowed, owner and group.
Status moveAcross(const OpenSource& src, int dirFd, const std::string& name, std::int64_t nowUtc,
                  const std::function<bool()>& originalUnchanged) {
    if (const Verdict v = posix::beforeCopy(src.fd.get(), src.st, nowUtc, Purpose::MoveAcross);
        v != Verdict::Take)
        return refusal(v);
    TempFile tmp;
    if (!tmp.create(dirFd, name))
        return failure(errno);
    mode_t mode = src.st.st_mode;
    if (!tmp.giveOwner(src.st)) {
        (void)!::fchown(tmp.fd(), uid_t(-1), src.st.st_gid); // the group may still go
        mode &= ~mode_t(S_ISUID | S_ISGID); // never set-id in the program's own name
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, src.st.st_mtim};
    if (!tmp.giveMode(mode) || !copyBytes(src.fd.get(), tmp.fd()) ||
        ::futimens(tmp.fd(), times) != 0)
        return failure(errno);
    if (const Verdict v =
            posix::afterCopy(src.fd.get(), src.st, tmp.fd(), nowUtc, Purpose::MoveAcross);
        v != Verdict::Take)
        return refusal(v);
    // On disk before the original goes: a power cut must leave one of them.
    if (::fsync(tmp.fd()) != 0)
        return failure(errno);
    if (!originalUnchanged())
        return refusal(Verdict::BeingWritten);
    if (!tmp.close() || !tmp.commitAs(name) || ::fsync(dirFd) != 0)
        return failure(errno);
    return {};
}

// A name listed in a folder, taken as the bytes it is: on this system "\\" is
// a character like any other, and no name may lead out of its folder.
bool entryName(const QByteArray& name, std::string& out) {
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0'))
        return false;
    out.assign(name.constData(), size_t(name.size()));
    return true;
}

// Splits a path into its folder part and name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    std::string dir = folderOf(path);
    return {dir, path.substr(dir.size())};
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
    if (!nativePath(path, p)) {
        m_opened = failure(EINVAL);
        return;
    }
    Result<int> opened = openFolder(AT_FDCWD, p);
    if (!opened) {
        m_opened = opened.failure();
        return;
    }
    m_fd = *opened;
    posix::watchForOpenFiles(m_fd);
}

Folder::~Folder() {
    if (m_moveDirFd >= 0)
        ::close(int(m_moveDirFd));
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
        if (name == "." || name == ".." || !posix::matchesPattern(pattern, name))
            continue;
        struct stat st {};
        if (::fstatat(m_fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A link that is not followed, or leads nowhere, is still an entry:
        // it then carries its own time.
        EntryKind kind = EntryKind::Dangling;
        if (S_ISLNK(st.st_mode)) {
            const Result<posix::Reached> r = posix::reachPath(m_fd, de->d_name);
            if (!r && r.failure().code == kForeignLinkCode)
                kind = EntryKind::ForeignLink;
            else if (r && r->exists())
                st = r->st;
        }
        if (!S_ISLNK(st.st_mode))
            kind = S_ISREG(st.st_mode)   ? EntryKind::Regular
                   : S_ISDIR(st.st_mode) ? EntryKind::Folder
                                         : EntryKind::Other;
        entries.push_back({name.toByteArray(), std::int64_t(st.st_mtim.tv_sec),
                           posix::nanoseconds(st.st_mtim), std::int64_t(st.st_size), kind,
                           posix::nanoseconds(st.st_ctim)});
    }
    ::closedir(dir);
    return entries;
}

Status Folder::moveEntry(const DirEntry& entry, const QByteArray& destination,
                         std::int64_t nowUtc) const {
    std::string d;
    if (!nativePath(destination, d))
        return failure(EINVAL);
    const auto [destDir, destName] = splitPath(d);
    return moveTo(entry, destDir, destName, nowUtc);
}

Status Folder::moveInto(const DirEntry& entry, const QByteArray& folder,
                        std::int64_t nowUtc) const {
    std::string dir, name;
    if (!nativePath(folder, dir) || !entryName(entry.name, name))
        return failure(EINVAL);
    return moveTo(entry, dir, name, nowUtc);
}

Status Folder::moveTo(const DirEntry& entry, const std::string& destDir,
                      const std::string& destName, std::int64_t nowUtc) const {
    prepareProcess();
    std::string n;
    if (m_fd < 0)
        return failure(EBADF);
    if (entry.kind == EntryKind::ForeignLink)
        return posix::foreignLink();
    if (entry.kind != EntryKind::Regular)
        return failure(entry.kind == EntryKind::Folder ? EISDIR : EINVAL);
    if (!entryName(entry.name, n) || destName.empty())
        return failure(EINVAL);
    // The destination's folder (the sweep folder) is opened like any other:
    // a link there made by another user could send pictures anywhere. Once
    // opened it stays so for the sweep's other moves, which then go into the
    // very folder checked; one that failed to open is tried again.
    if (m_moveDirFd < 0 || m_moveDir != destDir) {
        Result<int> destFolder = destDir.empty() ? Result<int>(::fcntl(m_fd, F_DUPFD_CLOEXEC, 0))
                                                 : openFolder(m_fd, destDir);
        if (!destFolder)
            return destFolder.failure();
        if (*destFolder < 0)
            return failure(errno);
        if (m_moveDirFd >= 0)
            ::close(int(m_moveDirFd));
        m_moveDirFd = *destFolder;
        m_moveDir = destDir;
    }
    const int destFd = int(m_moveDirFd);
    // A writer that opened the file (rsync --inplace opens long before it
    // writes) would lose its file, or fail, under a rename.
    if (posix::useOf(m_fd, n) == posix::Use::InUse)
        return refusal(Verdict::BeingWritten);
    // Nor one changed lately, whatever its last-write time: after its close
    // an uploader may still re-date it and set its mode by name (rsync -t
    // sets an old time, then the mode).
    if (posix::changedLately(entry.ctimeNs, nowUtc))
        return refusal(Verdict::BeingWritten);
    OpenSource source;
    // Settled pictures, the bulk of a backlog, go without being opened, but
    // their times are looked at again: a rewrite since the listing shows.
    if (posix::quietFor(entry.mtimeNs, nowUtc, posix::kSettledSeconds)) {
        struct stat now {};
        if (::fstatat(m_fd, n.c_str(), &now, 0) != 0 ||
            posix::nanoseconds(now.st_mtim) != entry.mtimeNs ||
            posix::nanoseconds(now.st_ctim) != entry.ctimeNs ||
            std::int64_t(now.st_size) != entry.size)
            return refusal(Verdict::BeingWritten);
    } else {
        if (auto opened = openSource(m_fd, n, source); !opened)
            return opened;
        if (const Verdict v = posix::beforeRename(source.fd.get(), entry, nowUtc);
            v != Verdict::Take)
            return refusal(v);
    }
    if (::renameat(m_fd, n.c_str(), destFd, destName.c_str()) == 0) {
        // A writer that opened the file in the moment before the rename gets
        // it back where it left it (unless the name was taken again).
        if (posix::wasInUseWhenMoved(m_fd, n, source.fd.valid() ? 1 : 0) &&
            ::renameat2(destFd, destName.c_str(), m_fd, n.c_str(), RENAME_NOREPLACE) == 0) {
            posix::movedBack(m_fd, n);
            return refusal(Verdict::BeingWritten);
        }
        return {};
    }
    if (errno != EXDEV)
        return failure(errno);
    if (!source.fd.valid())
        if (auto opened = openSource(m_fd, n, source); !opened)
            return opened;
    // A copy would take its bytes somewhere else; a rename leaves them be.
    if (linkedToYoursByOthers(m_fd, source.st))
        return linkedToYours();
    // Another file system: the copy lands whole before the original goes,
    // and only while the name still holds the file copied, opened by nobody
    // else (a picture renamed over it, or an upload begun meanwhile, stays).
    const auto originalUnchanged = [&] {
        struct stat now {};
        return ::fstatat(m_fd, n.c_str(), &now, 0) == 0 && sameFile(now, source.st) &&
               now.st_ctim.tv_sec == source.st.st_ctim.tv_sec &&
               now.st_ctim.tv_nsec == source.st.st_ctim.tv_nsec &&
               posix::useOf(m_fd, n, 1) != posix::Use::InUse;
    };
    if (auto moved = moveAcross(source, destFd, destName, nowUtc, originalUnchanged); !moved)
        return moved;
    return ::unlinkat(m_fd, n.c_str(), 0) == 0 ? Status{} : failure(errno);
}

Status Folder::checkFolder(const QByteArray& path) const {
    std::string p;
    if (m_fd < 0)
        return failure(EBADF);
    if (!nativePath(path, p))
        return failure(EINVAL);
    Result<int> opened = openFolder(m_fd, p);
    if (!opened)
        return opened.failure();
    ::close(*opened);
    return {};
}

Result<Look> Folder::look(const QByteArray& name, std::int64_t nowUtc) const {
    std::string n;
    if (m_fd < 0)
        return failure(EBADF);
    if (!entryName(name, n))
        return failure(EINVAL);
    OpenSource source;
    if (auto opened = openSource(m_fd, n, source); !opened)
        return opened.failure();
    if (linkedToYoursByOthers(m_fd, source.st))
        return linkedToYours();
    return posix::lookAt(source.fd.get(), source.st, nowUtc);
}

Result<CopiedFacts> Folder::publish(const QByteArray& name, const QByteArray& dst,
                                    std::int64_t nowUtc) const {
    prepareProcess();
    std::string n, d;
    if (m_fd < 0)
        return failure(ENOENT);
    if (!entryName(name, n) || !nativePath(dst, d))
        return failure(EINVAL);
    if (posix::useOf(m_fd, n) == posix::Use::InUse)
        return refusal(Verdict::BeingWritten);
    OpenSource source;
    if (auto opened = openSource(m_fd, n, source); !opened)
        return opened.failure();
    if (linkedToYoursByOthers(m_fd, source.st))
        return linkedToYours();
    if (const Verdict v = posix::beforeCopy(source.fd.get(), source.st, nowUtc, Purpose::Publish);
        v != Verdict::Take)
        return refusal(v);
    Replacement out(dst);
    if (auto opened = out.open(d); !opened)
        return opened.failure();
    if (!copyBytes(source.fd.get(), out.fd()) || !out.endHere())
        return failure(errno, QStringLiteral("Stream write error"));
    if (const Verdict v =
            posix::afterCopy(source.fd.get(), source.st, out.fd(), nowUtc, Purpose::Publish);
        v != Verdict::Take)
        return refusal(v);
    // Opened by someone else while it was copied (our own open aside).
    if (posix::useOf(m_fd, n, 1) == posix::Use::InUse)
        return refusal(Verdict::BeingWritten);
    if (auto committed = out.commit(false); !committed)
        return committed.failure();
    // What was opened and copied, not what a listing said of the name.
    return CopiedFacts{std::int64_t(source.st.st_mtim.tv_sec),
                       posix::nanoseconds(source.st.st_mtim), std::int64_t(source.st.st_size)};
}

bool deleteFile(const QByteArray& path) {
    std::string p;
    return nativePath(path, p) && ::unlink(p.c_str()) == 0;
}

Result<std::int64_t> lastWriteTime(const QByteArray& path) {
    std::string p;
    int err = EINVAL;
    if (nativePath(path, p)) {
        const Result<posix::Reached> r = posix::reachPath(AT_FDCWD, p);
        if (r && r->exists())
            return std::int64_t(r->st.st_mtime);
        err = r ? ENOENT : r.failure().code;
    }
    const Failure f = err == kForeignLinkCode ? posix::foreignLink() : failure(err);
    return Failure{
        QStringLiteral("Cannot read the last-write time of \"%1\"").arg(QString::fromUtf8(path)),
        f.reason, err};
}

Status saveLines(const QByteArray& path, const QByteArrayList& lines, Durability durability) {
    prepareProcess();
    const QByteArray data = linesText(lines);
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
    const Result<posix::Reached> r = posix::reachPath(AT_FDCWD, p);
    if (!r)
        return r.failure();
    if (!r->exists() || r->name.empty())
        return {};
    return writableFile(r->folder.get(), r->name, r->st);
}

int removeLeftoverTemporaries(const QByteArray& folder) {
    std::string p;
    if (!nativePath(folder, p))
        return 0;
    Result<int> opened = openFolder(AT_FDCWD, p);
    const Fd dirFd(opened ? *opened : -1);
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
    Result<int> opened = posix::openVouched(AT_FDCWD, p, O_RDONLY | O_NOCTTY);
    if (!opened)
        return opened.failure();
    const Fd fd(*opened);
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
