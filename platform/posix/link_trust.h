#pragma once
// Symbolic links that an uploader may have planted, anywhere on a path. A
// link is followed only when its owner is root or owns what it finally names
// (as a web server's "SymLinksIfOwnerMatch"): nobody can point the program
// at a file they could not have read or written themselves.
#include "platform/posix/unique_fd.h"
#include "platform/result.h"

#include <string>
#include <sys/stat.h>

namespace tq::fs::posix {

// Where a path leads. Every component is opened on its own, without
// following links, from the folder the one before it opened; a link met on
// the way is followed only when it passes the rule, so later opens relative
// to `folder` or `object` never pass through a name that changed meanwhile.
struct Reached {
    UniqueFd folder;   // the folder holding it (O_PATH); invalid for a path that
                       // names a folder as itself ("/", ".", "..")
    std::string name;  // its name in `folder`
    UniqueFd object;   // O_PATH; invalid where nothing is there yet
    struct stat st {}; // of `object`
    bool exists() const { return object.valid(); }
};

// Follows `path` from `dirFd` (AT_FDCWD: the working folder; an absolute
// path from "/"). The last component may be missing: a link to it vouches
// only when its owner is root or this process's user, who would create it.
// A link that fails the rule gives foreignLink().
Result<Reached> reachPath(int dirFd, const std::string& path);

// Opens what reachPath found with `flags`: only a regular file or a folder,
// and only the very one found (a device or FIFO is never opened).
Result<int> openReached(const Reached& reached, int flags);

// reachPath, then openReached. Returns the descriptor, and where asked what
// it opened.
Result<int> openVouched(int dirFd, const std::string& path, int flags,
                        struct stat* opened = nullptr);

// openVouched for a folder ("" is the folder `dirFd` itself).
Result<int> openFolder(int dirFd, const std::string& path);

// Opens `path` from `dirFd` in one call only if no link lies anywhere on it
// (openat2 with RESOLVE_NO_SYMLINKS); -1 otherwise (a link on the way, no
// openat2 in this kernel, any error): the walk above then decides.
int openWithoutLinks(int dirFd, const char* path, int flags);

// The failure for a link that fails the rule.
Failure foreignLink();

// The folder part of a path with its final "/", or "" for a bare name.
std::string folderOf(const std::string& path);

} // namespace tq::fs::posix
