#pragma once
// How the Windows file services tell that a picture is whole and that no
// writer is at work on it. A picture to publish is read through one open
// that shares no writing (see yielding_read.h): that it opened at all says
// no writer is there. A move asks the same with an open that denies writers,
// held for the moment of asking, beside its own handle that shares
// everything.
#include "platform/file_system.h"

#include <QByteArray>
#include <cstdint>
#include <windows.h>

namespace tq::fs::windows {

// What the system says of an open file.
struct FileState {
    std::int64_t mtimeNs{0}; // last write, nanoseconds since the epoch (UTC)
    std::int64_t ctimeNs{0}; // last change of data or attributes
    std::int64_t size{0};
    DWORD attributes{0};
    DWORD links{1};
    std::uint64_t id{0}; // the file's index on its volume
    DWORD volume{0};
};

std::int64_t nanoseconds(const FILETIME& t);
std::int64_t nanoseconds(const LARGE_INTEGER& t);
FILETIME fileTime(std::int64_t nanoseconds);
// Whole seconds since the epoch, rounded down (also before 1970).
std::int64_t seconds(std::int64_t nanoseconds);

bool stateOf(HANDLE file, FileState& state);
// The same version of one file: any write, truncation, rename over its name
// or change of attributes changes one of these.
bool sameVersion(const FileState& a, const FileState& b);

// No write during the last `seconds` before `nowUtc`.
bool quietFor(std::int64_t mtimeNs, std::int64_t nowUtc, std::int64_t seconds);

// True while another handle has the file open for writing (or deleting)
// and shares no writing: an open of our own that denies writers then fails.
bool openForWritingElsewhere(HANDLE file);

// Reads `count` bytes at `offset` without moving the handle's position.
bool readAt(HANDLE file, std::int64_t offset, unsigned char* buffer, int count);

enum class Verdict { Take, BeingWritten, NotWhole };

// A picture read whole while no writer could have it open.
Look lookAt(const QByteArray& bytes, const FileState& state, std::int64_t nowUtc);
Verdict toPublish(const QByteArray& bytes, const FileState& state, std::int64_t nowUtc);
// Before and after `file` is copied into `copy` (open for reading too) on
// another volume, its original to go after: only a settled whole JPEG.
Verdict beforeMoveAcross(HANDLE file, const FileState& state, std::int64_t nowUtc);
Verdict afterMoveAcross(HANDLE file, const FileState& before, HANDLE copy, std::int64_t nowUtc);
// Before a picture listed as `listed` is renamed on its own volume.
Verdict beforeRename(HANDLE file, const DirEntry& listed, std::int64_t nowUtc);

} // namespace tq::fs::windows
