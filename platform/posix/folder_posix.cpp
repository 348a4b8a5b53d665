// Folders opened once: their listing, and moves of their entries.
#include "platform/file_system.h"
#include "platform/picture_verdict.h"
#include "platform/posix/byte_copy.h"
#include "platform/posix/folder_handle.h"
#include "platform/posix/link_trust.h"
#include "platform/posix/name_pattern.h"
#include "platform/posix/native_path.h"
#include "platform/posix/open_files_watch.h"
#include "platform/posix/source_file.h"
#include "platform/posix/system_error.h"
#include "platform/posix/temporary_file.h"
#include "platform/posix/writer_detection.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::fs {
namespace {

using posix::entryName;
using posix::failure;
using posix::nativePath;
using posix::openFolder;
using posix::OpenSource;
using posix::openSource;
using posix::sameFile;
using posix::TempFile;
using Fd = posix::UniqueFd;

// Across file systems the picture arrives whole, as it was: its bytes, time,
// mode and, where allowed, owner and group.
Status moveAcross(const OpenSource& src, int dirFd, const std::string& name, UtcTime now,
                  const std::function<bool()>& originalUnchanged) {
    posix::DescriptorProbe source(src.fd.get());
    if (const Verdict v = beforeCopy(source, posix::versionOf(src.st), now, Purpose::MoveAcross);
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
    if (!tmp.giveMode(mode) || !posix::copyBytes(src.fd.get(), tmp.fd()) ||
        ::futimens(tmp.fd(), times) != 0)
        return failure(errno);
    posix::DescriptorProbe copy(tmp.fd());
    if (const Verdict v =
            afterCopy(source, posix::versionOf(src.st), copy, now, Purpose::MoveAcross);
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

// File times lag the clock by up to a tick: a write stamped this much after
// the watch began surely came after it.
constexpr std::chrono::seconds kHeardMargin{1};

// Splits a path into its folder part and name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    std::string dir = posix::folderOf(path);
    return {dir, path.substr(dir.size())};
}

} // namespace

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
    m_handle = std::make_unique<FolderHandle>(*opened);
    m_handle->watched = posix::watchForOpenFiles(*opened);
}

Folder::~Folder() = default;

std::vector<DirEntry> Folder::list(const QByteArray& pattern) const {
    std::vector<DirEntry> entries;
    // Read straight from the folder's own descriptor: no second one, and
    // none of what a DIR stream asks of it first.
    if (!m_handle || ::lseek(m_handle->fd(), 0, SEEK_SET) != 0)
        return entries;
    if (m_handle->watched)
        posix::listingBegins(*m_handle->watched);
    const auto take = [&](const char* entryName) {
        const QByteArrayView name(entryName);
        if (name == "." || name == ".." || !posix::matchesPattern(pattern, name))
            return;
        struct stat st {};
        if (::fstatat(m_handle->fd(), entryName, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        // A link that is not followed, or leads nowhere, is still an entry:
        // it then carries its own time.
        EntryKind kind = EntryKind::Dangling;
        if (S_ISLNK(st.st_mode)) {
            const Result<posix::Reached> r = posix::reachPath(m_handle->fd(), entryName);
            if (!r && r.failure().why == Why::ForeignLink)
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
                           std::optional(posix::nanoseconds(st.st_ctim))});
    };
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t got = ::getdents64(m_handle->fd(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* de = reinterpret_cast<const dirent64*>(buffer + at);
            at += de->d_reclen;
            take(de->d_name);
        }
    }
    return entries;
}

Status Folder::moveEntry(const DirEntry& entry, const QByteArray& destination, UtcTime now) const {
    std::string d;
    if (!nativePath(destination, d))
        return failure(EINVAL);
    const auto [destDir, destName] = splitPath(d);
    return moveTo(entry, destDir, destName, now);
}

Status Folder::moveInto(const DirEntry& entry, const QByteArray& folder, UtcTime now) const {
    std::string dir, name;
    if (!nativePath(folder, dir) || !entryName(entry.name, name))
        return failure(EINVAL);
    return moveTo(entry, dir, name, now);
}

Status Folder::moveTo(const DirEntry& entry, const std::string& destDir,
                      const std::string& destName, UtcTime now) const {
    posix::prepareForWrites();
    std::string n;
    if (!m_handle)
        return failure(EBADF);
    if (entry.kind == EntryKind::ForeignLink)
        return posix::foreignLink();
    if (entry.kind != EntryKind::Regular)
        return failure(entry.kind == EntryKind::Folder ? EISDIR : EINVAL);
    if (!entryName(entry.name, n) || destName.empty())
        return failure(EINVAL);
    // The destination's folder (the sweep folder) is opened like any other:
    // a link there made by another user could send pictures anywhere. Once
    // opened it stays so for the sweep's other moves; one that failed to
    // open is tried again.
    int destFd = m_handle->keptMoveFolder(destDir);
    if (destFd < 0) {
        Result<int> destFolder = destDir.empty()
                                     ? Result<int>(::fcntl(m_handle->fd(), F_DUPFD_CLOEXEC, 0))
                                     : openFolder(m_handle->fd(), destDir);
        if (!destFolder)
            return destFolder.failure();
        if (*destFolder < 0)
            return failure(errno);
        m_handle->keepMoveFolder(destDir, *destFolder);
        destFd = *destFolder;
    }
    m_handle->dropLooked(n); // the program's own open is no writer's
    // A writer that opened the file (rsync --inplace opens long before it
    // writes) would lose its file, or fail, under a rename.
    const posix::NameNews news =
        m_handle->watched ? posix::newsOf(*m_handle->watched, n) : posix::NameNews{};
    if (news.use == posix::Use::InUse)
        return refusal(Verdict::BeingWritten);
    // Nor one changed lately, whatever its last-write time: after its close
    // an uploader may still re-date it and set its mode by name (rsync -t
    // sets an old time, then the mode).
    if (entry.ctimeNs && changedLately(*entry.ctimeNs, now))
        return refusal(Verdict::BeingWritten);
    OpenSource source;
    // A picture last written after the watch began hearing every open and
    // write in the folder, and not in use by what it heard, has no writer
    // left: one quiet since is as settled.
    const bool lastWriteHeard =
        news.everyChangeHeardSince &&
        utcFromNs(entry.mtimeNs) > *news.everyChangeHeardSince + kHeardMargin;
    // Settled pictures, the bulk of a backlog, go without being opened. A
    // rewrite since the listing shows in their times, which are looked at
    // again unless the watch heard of no change to the name since.
    if (quietFor(entry.mtimeNs, now, kSettledSeconds) ||
        (lastWriteHeard && quietFor(entry.mtimeNs, now, kQuietSeconds))) {
        struct stat current {};
        if (news.changedSinceListing && (::fstatat(m_handle->fd(), n.c_str(), &current, 0) != 0 ||
                                         !sameAsListed(posix::versionOf(current), entry)))
            return refusal(Verdict::BeingWritten);
    } else {
        if (auto opened = openSource(m_handle->fd(), n, source); !opened)
            return opened;
        posix::DescriptorProbe probe(source.fd.get(), posix::versionOf(source.st));
        if (const Verdict v = beforeRename(probe, entry, now); v != Verdict::Take)
            return refusal(v);
    }
    if (::renameat(m_handle->fd(), n.c_str(), destFd, destName.c_str()) == 0) {
        // A writer that opened the file in the moment before the rename gets
        // it back where it left it (unless the name was taken again).
        if (m_handle->watched &&
            posix::wasInUseWhenMoved(*m_handle->watched, n, source.fd.valid() ? 1 : 0) &&
            ::renameat2(destFd, destName.c_str(), m_handle->fd(), n.c_str(), RENAME_NOREPLACE) ==
                0) {
            posix::movedBack(*m_handle->watched, n);
            return refusal(Verdict::BeingWritten);
        }
        return {};
    }
    if (errno != EXDEV)
        return failure(errno);
    if (!source.fd.valid())
        if (auto opened = openSource(m_handle->fd(), n, source); !opened)
            return opened;
    // A copy would take its bytes somewhere else; a rename leaves them be.
    if (posix::linkedToYoursByOthers(m_handle->fd(), source.st))
        return posix::linkedToYours();
    // Another file system: the copy lands whole before the original goes,
    // and only while the name still holds the file copied, opened by nobody
    // else (a picture renamed over it, or an upload begun meanwhile, stays).
    const auto originalUnchanged = [&] {
        struct stat current {};
        return ::fstatat(m_handle->fd(), n.c_str(), &current, 0) == 0 &&
               sameFile(current, source.st) && current.st_ctim.tv_sec == source.st.st_ctim.tv_sec &&
               current.st_ctim.tv_nsec == source.st.st_ctim.tv_nsec &&
               (!m_handle->watched || posix::useOf(*m_handle->watched, n, 1) != posix::Use::InUse);
    };
    if (auto moved = moveAcross(source, destFd, destName, now, originalUnchanged); !moved)
        return moved;
    return ::unlinkat(m_handle->fd(), n.c_str(), 0) == 0 ? Status{} : failure(errno);
}

Status Folder::checkFolder(const QByteArray& path) const {
    std::string p;
    if (!m_handle)
        return failure(EBADF);
    if (!nativePath(path, p))
        return failure(EINVAL);
    Result<int> opened = openFolder(m_handle->fd(), p);
    if (!opened)
        return opened.failure();
    ::close(*opened);
    return {};
}

} // namespace tq::fs
