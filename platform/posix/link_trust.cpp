#include "platform/posix/link_trust.h"
#include "platform/file_system.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tq::fs::posix {
namespace {

constexpr int kMostHops = 40; // as the kernel's own limit

Failure errnoFailure(int err) {
    return Failure{{}, QString::fromLocal8Bit(std::strerror(err)), err};
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A final "/" makes the system follow a link whatever the flags say.
std::string withoutFinalSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Resolution resolveLinks(int dirFd, const std::string& name) {
    Resolution r;
    r.path = withoutFinalSlash(name);
    std::vector<uid_t> linkOwners;
    for (int hop = 0;; ++hop) {
        if (hop == kMostHops) {
            r.trust = LinkTrust::Broken;
            r.err = ELOOP;
            return r;
        }
        struct stat st {};
        if (::fstatat(dirFd, r.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) {
                r.trust = LinkTrust::Broken;
                r.err = errno;
                return r;
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            r.exists = true;
            r.st = st;
            break;
        }
        linkOwners.push_back(st.st_uid);
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(dirFd, r.path.c_str(), target, sizeof target);
        if (n <= 0 || n == ssize_t(sizeof target)) {
            r.trust = LinkTrust::Broken;
            r.err = n < 0 ? errno : ENAMETOOLONG;
            return r;
        }
        const std::string next = withoutFinalSlash(std::string(target, size_t(n)));
        r.path = next.front() == '/' ? next : folderOf(r.path) + next;
    }
    if (linkOwners.empty())
        return r;
    const uid_t owner = r.exists ? r.st.st_uid : ::geteuid();
    r.trust = LinkTrust::Vouched;
    for (const uid_t linkOwner : linkOwners)
        if (linkOwner != 0 && linkOwner != owner)
            r.trust = LinkTrust::Foreign;
    return r;
}

Failure foreignLink() {
    return Failure{{}, QStringLiteral("a link made by another user"), kForeignLinkCode};
}

Result<int> openVouched(int dirFd, const std::string& path, int flags) {
    const std::string name = withoutFinalSlash(path);
    const int fd = ::openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    // ELOOP: the name is a link (O_NOFOLLOW); O_DIRECTORY on a link gives ENOTDIR.
    if (errno != ELOOP && errno != ENOTDIR)
        return errnoFailure(errno);
    const int firstErr = errno;
    const Resolution r = resolveLinks(dirFd, name);
    switch (r.trust) {
    case LinkTrust::NoLink:
        return errnoFailure(firstErr);
    case LinkTrust::Foreign:
        return foreignLink();
    case LinkTrust::Broken:
        return errnoFailure(r.err);
    case LinkTrust::Vouched:
        break;
    }
    if (!r.exists)
        return errnoFailure(ENOENT);
    // The chain may have been changed since it was read: only the file it
    // named then is taken, and it is made sure of before it is opened for
    // real (opening a device can act on it).
    const int pinned = ::openat(dirFd, r.path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pinned < 0)
        return errnoFailure(errno);
    struct stat st {};
    if (::fstat(pinned, &st) != 0 || !sameFile(st, r.st) ||
        !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        ::close(pinned);
        return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? foreignLink() : errnoFailure(EINVAL);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(pinned);
    const int opened = ::open(self.c_str(), (flags & ~O_NOFOLLOW) | O_CLOEXEC);
    const int err = errno;
    ::close(pinned);
    if (opened < 0)
        return errnoFailure(err);
    return opened;
}

} // namespace tq::fs::posix
