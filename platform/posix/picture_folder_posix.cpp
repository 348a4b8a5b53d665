/*
 * Lists, looks up and deletes pictures relative to one folder descriptor opened in the
 * constructor, so a folder later renamed or replaced at that path does not redirect the calls.
 * When the folder could not be opened, m_handle stays empty and construction reports nothing:
 * facts and listing then fail with ENOENT, regularFile finds nothing and a removal answers
 * GoneOrChanged. The facts handed out by a listing or by regularFile are what removeIfUnchanged
 * compares with before it deletes.
 */
#include "platform/file_system.h"
#include "platform/picture_folder.h"
#include "platform/posix/folder_handle.h"
#include "platform/posix/link_trust.h"
#include "platform/posix/name_pattern.h"
#include "platform/posix/native_path.h"
#include "platform/posix/system_error.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::fs {
namespace {

std::string nativeName(QByteArrayView name) {
    return std::string(name.data(), size_t(name.size()));
}

// Seconds and nanoseconds make one number, 2 s and 5 ns giving 2'000'000'005, so that two writes
// within the same second can still be told apart.
FileFacts factsOf(const struct stat& st) {
    return {std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            std::int64_t(st.st_size), std::uint64_t(st.st_ino)};
}

Failure failure(const QString& message, int err) {
    return posix::failure(err, message);
}

} // namespace

// A path holding a NUL is not opened: as a C string it would end there and name another folder.
PictureFolder::PictureFolder(const QByteArray& path) : m_path(path) {
    std::string p(path.constData(), size_t(path.size()));
    for (char& c : p)
        if (c == '\\')
            c = '/';
    // Deleting goes through this folder: a link in its place made by another
    // user could aim it at anyone's pictures.
    if (!path.contains('\0'))
        if (Result<int> opened = posix::openVouched(AT_FDCWD, p, O_RDONLY | O_DIRECTORY))
            m_handle = std::make_unique<FolderHandle>(*opened);
}

// The name is resolved from the parent's descriptor, not from `path`, which is only stored here; a
// parent that is not open leaves this folder closed too.
PictureFolder::PictureFolder(const Folder& parent, const QByteArray& name, const QByteArray& path)
    : m_path(path) {
    std::string n;
    if (parent.m_handle && posix::nativePath(name, n))
        if (Result<int> opened =
                posix::openVouched(parent.m_handle->fd(), n, O_RDONLY | O_DIRECTORY))
            m_handle = std::make_unique<FolderHandle>(*opened);
}

PictureFolder::~PictureFolder() = default;

Result<FolderFacts> PictureFolder::facts() const {
    struct stat st {};
    if (!m_handle || ::fstat(m_handle->fd(), &st) != 0)
        return failure(QStringLiteral("Unable to open \"%1\"").arg(QString::fromUtf8(m_path)),
                       !m_handle ? ENOENT : errno);
    return FolderFacts{std::uint64_t(st.st_dev), factsOf(st).mtimeNs};
}

Status PictureFolder::listRegularFiles(QByteArrayView pattern, const Visit& visit) const {
    const QString cannotList =
        QStringLiteral("Unable to list \"%1\"").arg(QString::fromUtf8(m_path));
    const int fd = m_handle ? m_handle->fd() : -1;
    // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and
    // m_handle keeps its own.
    const int dupFd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    DIR* dir = dupFd >= 0 ? ::fdopendir(dupFd) : nullptr;
    if (!dir) {
        // Read before close, which may overwrite errno.
        const int err = fd < 0 ? ENOENT : errno;
        if (dupFd >= 0)
            ::close(dupFd);
        return failure(cannotList, err);
    }
    ::rewinddir(dir); // a duplicate shares the read position
    // readdir returns null both at the end and on an error, and only errno tells them apart; it is
    // cleared again after each entry because fstatat or the visitor may have set it.
    errno = 0;
    while (const dirent* de = ::readdir(dir)) {
        const QByteArrayView name(de->d_name);
        // The type from the listing saves a look at every link and folder.
        const bool maybeFile = de->d_type == DT_REG || de->d_type == DT_UNKNOWN;
        // Some file systems give no type, so fstatat decides; a file gone since it was listed is
        // skipped without failing the listing.
        struct stat st {};
        if (maybeFile && posix::matchesPattern(pattern, name) &&
            ::fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            visit(name, factsOf(st));
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0)
        return failure(cannotList, err);
    return {};
}

std::optional<FileFacts> PictureFolder::regularFile(QByteArrayView name) const {
    struct stat st {};
    if (!m_handle ||
        ::fstatat(m_handle->fd(), nativeName(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return factsOf(st);
}

// Inode and modification time must both match `expected`; the size is not compared. A name with a
// slash is turned away, since it would lead out of this folder.
Result<PictureFolder::Removal> PictureFolder::removeIfUnchanged(QByteArrayView name,
                                                                const FileFacts& expected) const {
    const std::string n = nativeName(name);
    struct stat st {};
    if (!m_handle || name.contains('/') ||
        ::fstatat(m_handle->fd(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return Removal::GoneOrChanged;
    const FileFacts now = factsOf(st);
    if (now.inode != expected.inode || now.mtimeNs != expected.mtimeNs)
        return Removal::GoneOrChanged;
    if (::unlinkat(m_handle->fd(), n.c_str(), 0) == 0)
        return Removal::Removed;
    // Someone else deleted it after the look above: an outcome, not a failure.
    if (errno == ENOENT)
        return Removal::GoneOrChanged;
    return failure(QStringLiteral("Unable to delete \"%1\"")
                       .arg(QString::fromUtf8(m_path + '/' + name.toByteArray())),
                   errno);
}

} // namespace tq::fs
