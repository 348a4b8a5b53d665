/*
 * Turns an open Windows handle into the facts that tell one version of a picture from another, and
 * reads its bytes at given offsets so that jpegShape can judge them. stateOf fills a FileState
 * from two system queries, with times as nanoseconds since 1970; versionOf and sameVersion work on
 * that result. HandleProbe answers through these functions on a handle it does not close.
 */
#include "platform/windows/share_modes.h"
#include "platform/jpeg_structure.h"

#include <cstring>

namespace tq::fs::windows {
namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;
// FILETIME counts 100 ns from 1601-01-01.
constexpr std::int64_t kEpochIn100Ns = 116444736000000000LL;

// The first 4096 bytes are read once, and requests that lie wholly inside them are served from
// memory. A range that crosses their end goes to the file whole: offset 4090 with count 10 ends at
// 4100, past `held`. If the first read fails, each request goes to the file.
JpegShape shapeOf(HANDLE file, std::int64_t size) {
    unsigned char head[4096];
    const std::int64_t held = size < std::int64_t(sizeof head) ? size : std::int64_t(sizeof head);
    const bool haveHead = held > 0 && readAt(file, 0, head, int(held));
    return jpegShape(size, [&](std::int64_t offset, unsigned char* buffer, int count) {
        if (haveHead && offset >= 0 && offset + count <= held) {
            std::memcpy(buffer, head + offset, size_t(count));
            return true;
        }
        return readAt(file, offset, buffer, count);
    });
}

} // namespace

JpegShape shapeOf(const QByteArray& bytes) {
    return jpegShape(bytes.size(), [&](std::int64_t offset, unsigned char* buffer, int count) {
        if (offset < 0 || offset + count > bytes.size())
            return false;
        std::memcpy(buffer, bytes.constData() + offset, size_t(count));
        return true;
    });
}

std::int64_t nanoseconds(const FILETIME& t) {
    const std::int64_t ticks = (std::int64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return (ticks - kEpochIn100Ns) * 100;
}

std::int64_t nanoseconds(const LARGE_INTEGER& t) {
    return (t.QuadPart - kEpochIn100Ns) * 100;
}

// Anything below 100 ns is lost: 250 becomes 2 ticks after the epoch, which nanoseconds() turns
// back into 200.
FILETIME fileTime(std::int64_t ns) {
    const std::uint64_t ticks = std::uint64_t(ns / 100 + kEpochIn100Ns);
    return FILETIME{DWORD(ticks & 0xffffffffu), DWORD(ticks >> 32)};
}

std::int64_t seconds(std::int64_t ns) {
    // Integer division truncates toward zero, so negative values are rounded down by hand: -1
    // gives -((1 + 999999999) / 1000000000) = -1, where plain division would give 0.
    return ns >= 0 ? ns / kNsPerSecond : -((-ns + kNsPerSecond - 1) / kNsPerSecond);
}

bool stateOf(HANDLE file, FileState& state) {
    FILE_BASIC_INFO basic{};
    BY_HANDLE_FILE_INFORMATION info{};
    // BY_HANDLE_FILE_INFORMATION has no ChangeTime, and FILE_BASIC_INFO no size, index or volume,
    // hence two queries. `state` is left untouched unless both succeed.
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandle(file, &info))
        return false;
    state.mtimeNs = nanoseconds(basic.LastWriteTime);
    state.ctimeNs = nanoseconds(basic.ChangeTime);
    state.size = (std::int64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    state.attributes = info.dwFileAttributes;
    state.links = info.nNumberOfLinks;
    state.id = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    state.volume = info.dwVolumeSerialNumber;
    return true;
}

bool sameVersion(const FileState& a, const FileState& b) {
    return a.id == b.id && a.volume == b.volume && a.mtimeNs == b.mtimeNs &&
           a.ctimeNs == b.ctimeNs && a.size == b.size;
}

FileVersion versionOf(const FileState& state) {
    return FileVersion{state.mtimeNs, state.size, state.ctimeNs};
}

bool openForWritingElsewhere(HANDLE file) {
    // Our own handles share writing, so only another one can refuse this;
    // deleting is shared, as our own handle may hold that right.
    const HANDLE probe = ::ReOpenFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return false;
    }
    // Any other error says nothing about a writer, so it counts as none.
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

bool readAt(HANDLE file, std::int64_t offset, unsigned char* buffer, int count) {
    while (count > 0) {
        OVERLAPPED at{};
        at.Offset = DWORD(std::uint64_t(offset) & 0xffffffffu);
        at.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
        DWORD got = 0;
        // A read may return fewer bytes than asked, so the loop goes on where it stopped. If the
        // file ends before `count` bytes the result is false, though part of the buffer may
        // already be filled.
        if (!::ReadFile(file, buffer, DWORD(count), &got, &at) || got == 0)
            return false;
        buffer += got;
        offset += got;
        count -= int(got);
    }
    return true;
}

std::optional<FileVersion> HandleProbe::version() {
    FileState state;
    if (!stateOf(m_file, state))
        return std::nullopt;
    return versionOf(state);
}

JpegShape HandleProbe::shape(std::int64_t size) {
    return shapeOf(m_file, size);
}

} // namespace tq::fs::windows
