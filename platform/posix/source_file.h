#pragma once
// A picture opened to be read, looked at, copied or moved.
#include "platform/posix/unique_fd.h"
#include "platform/result.h"

#include <string>
#include <sys/stat.h>

namespace tq::fs::posix {

struct OpenSource {
    UniqueFd fd;
    struct stat st {};
};

// Opens a regular file for reading; only looks, so no writer ever waits.
Status openSource(int dirFd, const std::string& path, OpenSource& src);

// Another name for one of the user's own files, in a folder others can
// write: where the system lets anyone link to any file, an uploader may have
// made it to have the user's private file published.
bool linkedToYoursByOthers(int dirFd, const struct stat& st);
// The refusal for it.
Failure linkedToYours();

bool sameFile(const struct stat& a, const struct stat& b);

} // namespace tq::fs::posix
