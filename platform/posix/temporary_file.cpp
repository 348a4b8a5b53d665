/*
 * Builds a file under a temporary name and renames it into place, and sweeps up such files left in
 * a folder. The usual order is create, write through fd(), giveOwner, giveMode, close, commitAs. A
 * non-empty m_path means there is still a file to remove, which discard does on destruction.
 */
#include "platform/posix/temporary_file.h"
#include "platform/file_system.h"
#include "platform/posix/link_trust.h"
#include "platform/posix/native_path.h"
#include "platform/temporary_name.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tq::fs::posix {

// O_EXCL makes a taken name fail with EEXIST, which leads to another random name, up to 100 times;
// other errors end the search at once.
bool TempFile::create(int dirFd, const std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryNameFor(std::string_view(name));
        // Read and write: the copied picture is checked before it counts.
        const int fd = ::openat(dirFd, candidate.c_str(),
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

bool TempFile::giveOwner(const struct stat& st) {
    struct stat own {};
    if (::fstat(fd(), &own) != 0)
        return false;
    // A matching owner and group skip fchown, which an ordinary user may be refused.
    return (own.st_uid == st.st_uid && own.st_gid == st.st_gid) ||
           ::fchown(fd(), st.st_uid, st.st_gid) == 0;
}

bool TempFile::giveMode(mode_t mode) {
    // The mask drops the file type bits of st_mode: 0100644 becomes 0644.
    return ::fchmod(fd(), mode & 07777) == 0;
}

// Released first, so the destructor can't close the same number again; the result matters because
// a write error may show up as late as here.
bool TempFile::close() {
    return ::close(m_fd.release()) == 0;
}

bool TempFile::commitAs(const std::string& name) {
    if (::renameat(m_dirFd, m_path.c_str(), m_dirFd, name.c_str()) != 0)
        return false;
    // The temporary name is gone now; clearing it keeps discard from unlinking.
    m_path.clear();
    return true;
}

void TempFile::discard() {
    m_fd.reset();
    if (!m_path.empty())
        ::unlinkat(m_dirFd, m_path.c_str(), 0);
    m_path.clear();
}

} // namespace tq::fs::posix

namespace tq::fs {

int removeLeftoverTemporaries(const QByteArray& folder) {
    std::string p;
    if (!posix::nativePath(folder, p))
        return 0;
    Result<int> opened = posix::openFolder(AT_FDCWD, p);
    const posix::UniqueFd dirFd(opened ? *opened : -1);
    // fdopendir takes over the descriptor it gets and closedir closes it, so it is given a
    // duplicate, while dirFd stays open for the removals below.
    const int listFd = dirFd.valid() ? ::fcntl(dirFd.get(), F_DUPFD_CLOEXEC, 0) : -1;
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return 0;
    }
    // Names are gathered before anything is removed, as deleting entries during readdir may
    // disturb the listing.
    std::vector<std::string> leftovers;
    while (const dirent* de = ::readdir(dir))
        if (isLeftoverTemporaryName(std::string_view(de->d_name)))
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

} // namespace tq::fs
