#include "platform/posix/link_trust.h"
#include "platform/file_system.h"
#include "platform/posix/system_error.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace tq::fs::posix {

namespace {
std::atomic<bool> g_noOpenat2{false};
} // namespace

// Opens `path` from `dirFd` only if no link lies anywhere on it, in one call
// where the kernel has openat2 (Linux 5.6); -1 otherwise (a link on the way,
// no openat2, an error), and the walk decides.
int openWithoutLinks(int dirFd, const char* path, int flags) {
    if (g_noOpenat2.load(std::memory_order_relaxed))
        return -1;
    open_how how{};
    how.flags = std::uint64_t(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    const int fd = int(::syscall(SYS_openat2, dirFd, path, &how, sizeof how));
    // Not there (an old kernel), or refused by a system call filter.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM))
        g_noOpenat2.store(true, std::memory_order_relaxed);
    return fd;
}

namespace {

constexpr int kMostHops = 40; // as the kernel's own limit

Failure errnoFailure(int err) {
    return failure(err);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::vector<std::string> componentsOf(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        at = end + 1;
    }
    return parts;
}

// One resolution: the hops are counted across every link it follows.
class Walk {
  public:
    Result<Reached> reach(int from, std::string_view path) {
        const bool absolute = !path.empty() && path.front() == '/';
        UniqueFd here(::openat(absolute ? AT_FDCWD : from, absolute ? "/" : ".",
                               O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!here.valid())
            return errnoFailure(errno);
        const std::vector<std::string> parts = componentsOf(path);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const bool last = i + 1 == parts.size();
            const std::string& part = parts[i];
            UniqueFd next(::openat(here.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) {
                if (errno == ENOENT && last && part != "..") {
                    Reached missing;
                    missing.folder = std::move(here);
                    missing.name = part;
                    return missing;
                }
                return errnoFailure(errno);
            }
            struct stat st {};
            if (::fstat(next.get(), &st) != 0)
                return errnoFailure(errno);
            if (S_ISLNK(st.st_mode)) {
                Result<Reached> target = follow(here.get(), next.get(), st);
                if (!target || last)
                    return target;
                Reached folder = std::move(target).value();
                if (!folder.exists())
                    return errnoFailure(ENOENT);
                if (!S_ISDIR(folder.st.st_mode))
                    return errnoFailure(ENOTDIR);
                here = std::move(folder.object);
                continue;
            }
            if (last && part != "..") {
                Reached found;
                found.folder = std::move(here);
                found.name = part;
                found.object = std::move(next);
                found.st = st;
                return found;
            }
            if (!S_ISDIR(st.st_mode))
                return errnoFailure(ENOTDIR);
            here = std::move(next);
        }
        // The path names a folder as itself.
        Reached self;
        if (::fstat(here.get(), &self.st) != 0)
            return errnoFailure(errno);
        self.object = std::move(here);
        return self;
    }

  private:
    // The link `link` (O_PATH, in the folder `folder`) as the rule allows:
    // its target is reached by the same rule, each link of a chain judged
    // against what the chain finally names.
    Result<Reached> follow(int folder, int link, const struct stat& linkSt) {
        if (++m_hops > kMostHops)
            return errnoFailure(ELOOP);
        // Another name for someone's link (where the system lets anyone
        // link to any file) carries that owner's word into another folder.
        if (linkSt.st_nlink > 1)
            return foreignLink();
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(link, "", target, sizeof target);
        if (n <= 0 || n == ssize_t(sizeof target))
            return errnoFailure(n < 0 ? errno : ENAMETOOLONG);
        Result<Reached> reached = reach(folder, std::string_view(target, std::size_t(n)));
        if (!reached)
            return reached;
        const uid_t owner = reached->exists() ? reached->st.st_uid : ::geteuid();
        if (linkSt.st_uid != 0 && linkSt.st_uid != owner)
            return foreignLink();
        return reached;
    }

    int m_hops{0};
};

// A path with no link on it at all: what the walk would find, without its
// cost. Anything else is the walk's.
std::optional<Reached> reachWithoutLinks(int dirFd, std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (name.empty() || name == "." || name == ".." || name == "/")
        return std::nullopt;
    const std::string folderPart(slash == std::string_view::npos ? std::string_view(".")
                                 : slash == 0                    ? std::string_view("/")
                                                                 : path.substr(0, slash));
    Reached r;
    r.folder.reset(openWithoutLinks(dirFd, folderPart.c_str(), O_PATH | O_DIRECTORY));
    if (!r.folder.valid())
        return std::nullopt;
    r.name = name;
    r.object.reset(::openat(r.folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!r.object.valid())
        return errno == ENOENT ? std::optional<Reached>(std::move(r)) : std::nullopt;
    if (::fstat(r.object.get(), &r.st) != 0 || S_ISLNK(r.st.st_mode))
        return std::nullopt;
    return r;
}

} // namespace

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Result<Reached> reachPath(int dirFd, const std::string& path) {
    if (path.empty())
        return errnoFailure(ENOENT);
    if (std::optional<Reached> direct = reachWithoutLinks(dirFd, path))
        return std::move(*direct);
    return Walk().reach(dirFd, path);
}

Failure foreignLink() {
    return Failure{{}, QStringLiteral("a link made by another user"), Why::ForeignLink};
}

namespace {

// The regular file `found` (its O_PATH stat) named `name` in `folderFd`.
Result<int> openFound(int folderFd, const std::string& name, const struct stat& found, int flags,
                      struct stat* opened) {
    // Opening a device can act on it: the name is opened without following
    // a link and must still be the file found; never waiting, should a FIFO
    // have been put in its place meanwhile.
    const int fd = ::openat(folderFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ELOOP ? Result<int>(foreignLink()) : Result<int>(errnoFailure(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !sameFile(st, found)) {
        ::close(fd);
        return foreignLink();
    }
    if ((flags & O_NONBLOCK) == 0) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
            const int err = errno;
            ::close(fd);
            return errnoFailure(err);
        }
    }
    if (opened)
        *opened = st;
    return fd;
}

// An opened descriptor, with what it opened where asked.
Result<int> withFacts(int fd, struct stat* opened) {
    if (opened && ::fstat(fd, opened) != 0) {
        const int err = errno;
        ::close(fd);
        return errnoFailure(err);
    }
    return fd;
}

Result<int> openReached(const Reached& reached, int flags, struct stat* opened) {
    if (!reached.exists())
        return errnoFailure(ENOENT);
    if (S_ISDIR(reached.st.st_mode)) {
        // The folder itself, whatever its name is now.
        const int fd = ::openat(reached.object.get(), ".", flags | O_CLOEXEC);
        return fd >= 0 ? withFacts(fd, opened) : Result<int>(errnoFailure(errno));
    }
    if (!S_ISREG(reached.st.st_mode) || (flags & O_DIRECTORY) != 0)
        return errnoFailure((flags & O_DIRECTORY) != 0 ? ENOTDIR : EINVAL);
    return openFound(reached.folder.get(), reached.name, reached.st, flags, opened);
}

// A bare name: no folder of the way to vouch for.
bool bareName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

} // namespace

Result<int> openReached(const Reached& reached, int flags) {
    return openReached(reached, flags, nullptr);
}

Result<int> openVouched(int dirFd, const std::string& path, int flags, struct stat* opened) {
    // A folder named directly inside `dirFd` (the sweep folder, at every
    // move) opens in one call when it is no link; only a folder can open.
    std::string_view name = path;
    while (name.size() > 1 && name.back() == '/')
        name.remove_suffix(1);
    if ((flags & O_DIRECTORY) != 0 && bareName(name)) {
        const int fd = ::openat(dirFd, std::string(name).c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return withFacts(fd, opened);
        if (errno != ELOOP && errno != ENOTDIR)
            return errnoFailure(errno);
    }
    // A folder further away (a stream folder, at every update) opens in one
    // call when no link lies on its path.
    if ((flags & O_DIRECTORY) != 0 && !bareName(name)) {
        const int fd = openWithoutLinks(dirFd, path.c_str(), flags);
        if (fd >= 0)
            return withFacts(fd, opened);
    }
    // A regular file named directly inside `dirFd` (a picture) is looked at
    // there first; a link, or anything else, takes the whole walk. The open
    // after the look goes by the name again either way, and must find the
    // same file.
    if ((flags & O_DIRECTORY) == 0 && bareName(path)) {
        struct stat st {};
        if (::fstatat(dirFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            return openFound(dirFd, path, st, flags, opened);
    }
    Result<Reached> reached = reachPath(dirFd, path);
    if (!reached)
        return reached.failure();
    return openReached(*reached, flags, opened);
}

Result<int> openFolder(int dirFd, const std::string& path) {
    return openVouched(dirFd, path.empty() ? std::string(".") : path, O_RDONLY | O_DIRECTORY);
}

} // namespace tq::fs::posix
