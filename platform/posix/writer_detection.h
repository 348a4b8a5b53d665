#pragma once
// How the POSIX file services tell that a picture is whole and that no
// writer is at work on it. They only look: no lock of their own, and a lease
// only for the moment of asking, so an uploader's open, write or rename never
// fails and never waits more than that moment because of them.
#include "platform/file_system.h"

#include <cstdint>
#include <sys/stat.h>

namespace tq::fs::posix {

// Seconds without a write before a picture whose bytes cannot prove it whole
// (not a JPEG) is published, and before a recently written one is swept.
inline constexpr std::int64_t kQuietSeconds = fs::kQuietSeconds;
// Past it, a picture is also renamed without a look.
inline constexpr std::int64_t kSettledSeconds = fs::kSettledSeconds;

enum class Verdict {
    Take,
    BeingWritten,
    NotWhole, // a JPEG cut short and left so for a minute: an upload given up
};

enum class Purpose {
    Publish,    // a copy beside the page: the picture must be whole
    MoveAcross, // a copy on another file system, then the original goes
};

std::int64_t nanoseconds(const struct timespec& t);

// No write during the last `seconds` before `nowUtc`.
bool quietFor(std::int64_t mtimeNs, std::int64_t nowUtc, std::int64_t seconds);

// Data or attributes changed during the quiet time before `nowUtc`, as the
// change time `ctimeNs` tells. One far ahead of the clock tells nothing:
// another clock (a file server's) stamped it.
bool changedLately(std::int64_t ctimeNs, std::int64_t nowUtc);

// True when another process holds a POSIX write lock on any part of the file.
bool hasForeignWriteLock(int fd);

// True when a momentary read lease on `fd` (open for reading) is refused
// because the file is open for writing somewhere. False also where the
// process may not take a lease (another user's file, a network file system).
bool openForWritingElsewhere(int fd);

// Either of the two.
bool someoneWriting(int fd);

// Whether `fd` (`st` its state) is a JPEG cut short: an upload under way, or
// given up once its last write is past the settle time.
Look lookAt(int fd, const struct stat& st, std::int64_t nowUtc);

// Before `fd` (a regular file, `st` its state) is copied.
Verdict beforeCopy(int fd, const struct stat& st, std::int64_t nowUtc, Purpose purpose);

// After `fd` was copied into `copy` (open for reading): the source did not
// change, no writer locked it, and the copy holds a whole picture.
Verdict afterCopy(int fd, const struct stat& before, int copy, std::int64_t nowUtc,
                  Purpose purpose);

// Before a recently written picture, listed as `listed`, is renamed on its
// own file system.
Verdict beforeRename(int fd, const DirEntry& listed, std::int64_t nowUtc);

} // namespace tq::fs::posix
