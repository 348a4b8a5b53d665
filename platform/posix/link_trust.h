#pragma once
// Symbolic links that an uploader may have planted. A link is followed only
// when its owner is root or owns what the chain finally names (as a web
// server's "SymLinksIfOwnerMatch"): nobody can point the program at a file
// they could not have read or written themselves.
#include "platform/result.h"

#include <string>
#include <sys/stat.h>

namespace tq::fs::posix {

enum class LinkTrust {
    NoLink,  // the name is no link
    Vouched, // every link of the chain passes the rule
    Foreign, // some link of the chain does not
    Broken,  // the chain cannot be read (a loop, a link too long)
};

struct Resolution {
    LinkTrust trust{LinkTrust::NoLink};
    std::string path; // what the name finally names, relative to the folder or absolute
    bool exists{false};
    struct stat st {}; // of that file, when it exists
    int err{0};        // why the chain could not be read
};

// Follows the links of `name` inside `dirFd` (AT_FDCWD: the working folder).
// Where the chain names nothing yet, only links of root or of this process's
// user vouch for the file that would be created there.
Resolution resolveLinks(int dirFd, const std::string& name);

// The failure for a link that fails the rule.
Failure foreignLink();

// Opens `name` inside `dirFd` with `flags`, following only links that pass
// the rule, and only to the very file the chain names once opened. Returns
// the descriptor.
Result<int> openVouched(int dirFd, const std::string& name, int flags);

// The folder part of a path with its final "/", or "" for a bare name.
std::string folderOf(const std::string& path);

} // namespace tq::fs::posix
