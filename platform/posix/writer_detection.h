#pragma once
// How the POSIX file services tell that a picture is whole and that no
// writer is at work on it. They only look: no lease and no lock of their own,
// so an uploader's open, write or rename never fails or waits because of them.
#include "platform/file_system.h"

#include <cstdint>
#include <sys/stat.h>

namespace tq::fs::posix {

// Seconds without a write before a picture whose bytes cannot prove it whole
// (not a JPEG) is published, and before a recently written one is swept.
inline constexpr std::int64_t kQuietSeconds = fs::kQuietSeconds;
// Seconds without a write after which no writer is taken to be at work: the
// picture is renamed without a look, or copied to another file system and
// removed; a JPEG still without its end marker is then called not whole.
inline constexpr std::int64_t kSettledSeconds = 60;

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

// True when another process holds a POSIX write lock on any part of the file.
bool hasForeignWriteLock(int fd);

// Before `fd` (a regular file, `st` its state) is copied.
Verdict beforeCopy(int fd, const struct stat& st, std::int64_t nowUtc, Purpose purpose);

// After `fd` was copied into `copy` (open for reading): the source did not
// change, no writer locked it, and the copy holds a whole picture.
Verdict afterCopy(int fd, const struct stat& before, int copy, std::int64_t nowUtc,
                  Purpose purpose);

// Before a recently written picture, listed with `listedMtimeNs` and
// `listedSize`, is renamed on its own file system.
Verdict beforeRename(int fd, std::int64_t listedMtimeNs, std::int64_t listedSize,
                     std::int64_t nowUtc);

} // namespace tq::fs::posix
