#include "platform/posix/replace_site_posix.h"
#include "platform/careful_replace.h"
#include "platform/file_system.h"
#include "platform/posix/byte_copy.h"
#include "platform/posix/link_trust.h"
#include "platform/posix/native_path.h"
#include "platform/posix/source_file.h"
#include "platform/posix/system_error.h"
#include "platform/save_bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::fs::posix {

// A file with no write permission at all was marked read-only on purpose;
// root passes access(), so the mode is looked at too.
Status writableFile(int dirFd, const std::string& name, const struct stat& st) {
    if (::faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS) != 0)
        return failure(errno);
    if ((st.st_mode & 0222) == 0)
        return failure(EACCES);
    return {};
}

Status ReplaceSitePosix::find(const QByteArray& path) {
    std::string p;
    if (!nativePath(path, p))
        return failure(EINVAL);
    // The folder opened in one call where no link lies on the way to it, and
    // the name looked at there: a link in its place takes the walk.
    const std::string folder = folderOf(p), name = p.substr(folder.size());
    if (!name.empty() && name != "." && name != "..") {
        UniqueFd dir(openWithoutLinks(AT_FDCWD, folder.empty() ? "." : folder.c_str(),
                                      O_RDONLY | O_DIRECTORY));
        if (dir.valid()) {
            struct stat st {};
            const bool exists = ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (!exists)
                st = {};
            if (exists ? !S_ISLNK(st.st_mode) : errno == ENOENT) {
                m_dir = std::move(dir);
                m_name = name;
                m_exists = exists;
                m_st = st;
                return {};
            }
        }
    }
    Result<Reached> reached = reachPath(AT_FDCWD, p);
    if (!reached)
        return reached.failure();
    const Reached& r = *reached;
    if (r.name.empty())
        return failure(EISDIR);
    m_name = r.name;
    // A descriptor that can be flushed; the same folder the walk found.
    m_dir.reset(::openat(r.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_dir.valid())
        return failure(errno);
    m_exists = ::fstatat(m_dir.get(), m_name.c_str(), &m_st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!m_exists && errno != ENOENT)
        return failure(errno);
    // Still the file the walk found: a link swapped in meanwhile is not obeyed.
    if (m_exists != r.exists() || (m_exists && !sameFile(m_st, r.st)))
        return foreignLink();
    if (!m_exists)
        m_st = {};
    return {};
}

Status ReplaceSitePosix::checkWritable() const {
    return writableFile(m_dir.get(), m_name, m_st);
}

Status ReplaceSitePosix::createTemporary() {
    return m_tmp.create(m_dir.get(), m_name) ? Status{} : failure(errno);
}

bool ReplaceSitePosix::inPlaceWhenNoTemporary(const Failure& noTemporary) const {
    return noTemporary.code == EACCES || noTemporary.code == EPERM;
}

Status ReplaceSitePosix::giveMode() {
    return m_tmp.giveMode(m_st.st_mode) ? Status{} : failure(errno);
}

Status ReplaceSitePosix::closeTemporary(bool flush) {
    if ((flush && ::fsync(m_tmp.fd()) != 0) || !m_tmp.close())
        return failure(errno);
    return {};
}

Status ReplaceSitePosix::renameOver(bool flush) {
    if (!m_tmp.commitAs(m_name))
        return failure(errno);
    if (flush)
        ::fsync(m_dir.get());
    return {};
}

// Not atomic: a reader may see the file half-written. Readable where
// allowed, so that a copied picture can be checked. Only the very regular
// file that was checked: another thing renamed into its place meanwhile (a
// FIFO would hang the update) is refused.
Status ReplaceSitePosix::openInPlace() {
    constexpr int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    m_inPlace.reset(::openat(m_dir.get(), m_name.c_str(), O_RDWR | flags));
    if (!m_inPlace.valid() && errno == EACCES)
        m_inPlace.reset(::openat(m_dir.get(), m_name.c_str(), O_WRONLY | flags));
    if (!m_inPlace.valid())
        return failure(errno);
    struct stat st {};
    if (::fstat(m_inPlace.get(), &st) != 0 || !S_ISREG(st.st_mode) || !sameFile(st, m_st) ||
        st.st_nlink > 1) {
        m_inPlace.reset();
        return failure(EAGAIN);
    }
    const int fl = ::fcntl(m_inPlace.get(), F_GETFL);
    if (fl < 0 || ::fcntl(m_inPlace.get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
        return failure(errno);
    return {};
}

bool ReplaceSitePosix::endHere() {
    if (m_tmp.created())
        return true;
    const off_t end = ::lseek(m_inPlace.get(), 0, SEEK_CUR);
    return end >= 0 && ::ftruncate(m_inPlace.get(), end) == 0;
}

Status ReplaceSitePosix::finishInPlace(bool flush) {
    const off_t end = ::lseek(m_inPlace.get(), 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(m_inPlace.get(), end) != 0 ||
        (flush && ::fsync(m_inPlace.get()) != 0) || ::close(m_inPlace.release()) != 0)
        return failure(errno);
    return {};
}

Status ReplaceSitePosix::openTargetToWrite() {
    return failure(ENOTSUP); // never asked: heldByReader is false here
}

Status ReplaceSitePosix::copyTemporaryIntoTarget() {
    return failure(ENOTSUP);
}

} // namespace tq::fs::posix

namespace tq::fs {

Status saveLines(const QByteArray& path, const QByteArrayList& lines, Durability durability) {
    return saveBytes(path, linesText(lines), durability);
}

Status saveBytes(const QByteArray& path, QByteArrayView data, Durability durability) {
    posix::prepareForWrites();
    posix::ReplaceSitePosix site;
    CarefulReplacement out(path, site);
    if (auto opened = out.open(path); !opened)
        return opened;
    if (!posix::writeAll(site.fd(), data.constData(), size_t(data.size())))
        return posix::failure(errno, streamWriteError());
    return out.commit(durability == Durability::AtomicAndFlushed);
}

Status makeFolder(const QByteArray& path) {
    std::string p;
    if (!posix::nativePath(path, p))
        return posix::failure(EINVAL);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (::mkdir(p.c_str(), 0777) == 0)
        return {};
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    return posix::failure(err == EEXIST ? ENOTDIR : err);
}

Status checkWritable(const QByteArray& path) {
    std::string p;
    if (!posix::nativePath(path, p))
        return posix::failure(EINVAL);
    const Result<posix::Reached> r = posix::reachPath(AT_FDCWD, p);
    if (!r)
        return r.failure();
    if (!r->exists() || r->name.empty())
        return {};
    return posix::writableFile(r->folder.get(), r->name, r->st);
}

} // namespace tq::fs
