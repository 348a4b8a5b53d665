/*
 * Opens a source relative to a folder descriptor and judges it by the stat data of the opened
 * file, not by a second look at its path. The link check and the identity check then work on that
 * same stat data.
 */
#include "platform/posix/source_file.h"
#include "platform/posix/link_trust.h"
#include "platform/posix/system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tq::fs::posix {

Status openSource(int dirFd, const std::string& path, OpenSource& src) {
    // O_NONBLOCK: a FIFO named like a picture must not hang the update.
    Result<int> opened = openVouched(dirFd, path, O_RDONLY | O_NOCTTY | O_NONBLOCK, &src.st);
    if (!opened)
        return opened.failure();
    // From here src owns the descriptor, also when the type check below refuses the file.
    src.fd.reset(*opened);
    if (!S_ISREG(src.st.st_mode))
        return failure(S_ISDIR(src.st.st_mode) ? EISDIR : EINVAL);
    return {};
}

bool linkedToYoursByOthers(int dirFd, const struct stat& st) {
    if (st.st_nlink <= 1 || st.st_uid != ::geteuid())
        return false;
    // A folder that can't be examined counts as one others can write, so the answer errs towards
    // refusing.
    struct stat folder {};
    return ::fstat(dirFd, &folder) != 0 || folder.st_uid != st.st_uid ||
           (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

Failure linkedToYours() {
    return Failure{{},
                   QStringLiteral("a hard link to a file of yours, in a folder others can write"),
                   Why::ForeignLink};
}

// Inode numbers are unique just within one device, so both must match.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace tq::fs::posix
