#pragma once
// Whether a picture is whole and no writer is at work on it: the rules every
// system follows, over what each system can tell of one open picture (see
// PictureProbe). The systems only look: no lock of their own, so an
// uploader's open, write or rename never fails because of them.
#include "platform/file_system.h"
#include "platform/jpeg_structure.h"
#include "platform/utc_time.h"

#include <cstdint>
#include <optional>

namespace tq::fs {

enum class Verdict {
    Take,
    BeingWritten,
    NotWhole, // a JPEG cut short and left so for a minute: an upload given up
    Young,    // published before and written again within the quiet time
};

enum class Purpose {
    Publish,    // a copy beside the page: the picture must be whole
    MoveAcross, // a copy on another file system, then the original goes
};

// One version of a file as the system tells it.
struct FileVersion {
    std::int64_t mtimeNs{0}; // last write, nanoseconds since the epoch (UTC)
    std::int64_t size{0};
    // When its data or attributes last changed, where the system tells.
    std::optional<std::int64_t> ctimeNs;
};

// What the rules ask of one open file; each system answers from its own
// handle or descriptor.
class PictureProbe {
  public:
    virtual ~PictureProbe() = default;
    // Another process has it open for writing, or holds a write lock on it.
    virtual bool writerAtWork() = 0;
    // The file as it is now; std::nullopt when the system cannot tell.
    virtual std::optional<FileVersion> version() = 0;
    // What its first `size` bytes make as a JPEG.
    virtual JpegShape shape(std::int64_t size) = 0;
};

// No write during the last `seconds` before `now`, to the nanosecond.
bool quietFor(std::int64_t mtimeNs, UtcTime now, std::int64_t seconds);

// Data or attributes changed during the quiet time before `now`, as the
// change time `ctimeNs` tells. One far ahead of the clock tells nothing:
// another clock (a file server's) stamped it.
bool changedLately(std::int64_t ctimeNs, UtcTime now);

// Still the version listed as `listed`: same last write and size, and the
// same change time where both tell one.
bool sameAsListed(const FileVersion& now, const DirEntry& listed);

// A picture of `shape`, last written at `mtimeNs`: a JPEG cut short is an
// upload under way, or given up once past the settle time.
Look lookAt(JpegShape shape, std::int64_t mtimeNs, UtcTime now);

// Whether a copy of `size` bytes of `shape`, of a picture last written at
// `mtimeNs`, holds a picture fit for `purpose`.
Verdict ofCopy(JpegShape shape, std::int64_t size, std::int64_t mtimeNs, UtcTime now,
               Purpose purpose);

// Before `source` (a regular file, `version` as it was opened) is copied.
Verdict beforeCopy(PictureProbe& source, const FileVersion& version, UtcTime now, Purpose purpose);

// After `source` was copied into `copy`: the source did not change, no
// writer is at it, and the copy holds a whole picture.
Verdict afterCopy(PictureProbe& source, const FileVersion& before, PictureProbe& copy, UtcTime now,
                  Purpose purpose);

// Before a recently written picture, listed as `listed`, is renamed on its
// own file system. A rename loses nothing even mid-write, but an uploader
// may still rename, re-date or chmod its file just after the last write
// (rsync sets times, then permissions, by name).
Verdict beforeRename(PictureProbe& source, const DirEntry& listed, UtcTime now);

// The failure that tells a verdict other than Take.
Failure refusal(Verdict verdict);

} // namespace tq::fs
