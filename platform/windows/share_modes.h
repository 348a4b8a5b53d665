#pragma once
// What the Windows file services can tell of an open picture, for the rules
// of picture_verdict.h. A picture to publish is read through one open
// that shares no writing (see yielding_read.h): that it opened at all says
// no writer is there. A move asks the same with an open that denies writers,
// held for the moment of asking, beside its own handle that shares
// everything.
#include "platform/picture_verdict.h"

#include <QByteArray>
#include <cstdint>
#include <windows.h>

namespace tq::fs::windows {

// Our own opens share everything: an uploader or a web server never finds
// a file locked because of us.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// True while another handle has the file open for writing (or deleting)
// and shares no writing: an open of our own that denies writers then fails.
bool openForWritingElsewhere(HANDLE file);

// Reads `count` bytes at `offset` without moving the handle's position.
bool readAt(HANDLE file, std::int64_t offset, unsigned char* buffer, int count);

// The version `state` describes.
FileVersion versionOf(const FileState& state);

// What bytes read whole make as a JPEG.
JpegShape shapeOf(const QByteArray& bytes);

// The probe over a handle open for reading (kept open by the caller).
class HandleProbe final : public PictureProbe {
  public:
    explicit HandleProbe(HANDLE file) : m_file(file) {}
    bool writerAtWork() override { return openForWritingElsewhere(m_file); }
    std::optional<FileVersion> version() override;
    JpegShape shape(std::int64_t size) override;

  private:
    HANDLE m_file;
};

} // namespace tq::fs::windows
