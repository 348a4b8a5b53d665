#include "platform/jpeg_structure.h"

#include <algorithm>
#include <vector>

namespace tq {
namespace {

// Some cameras add bytes after the end: the end marker is looked for in the
// last 64 KB. Inside the picture data 0xFF is always followed by 0x00 or a
// restart marker, so any FF D9 there is the end marker.
bool endMarkerAfter(std::int64_t dataStart, std::int64_t size, const ReadAt& read) {
    unsigned char b[2];
    if (dataStart + 2 > size || !read(size - 2, b, 2))
        return false;
    if (b[0] == 0xFF && b[1] == 0xD9)
        return true;
    const std::int64_t from = std::max(dataStart, size - 65536);
    std::vector<unsigned char> tail(size_t(size - from));
    if (!read(from, tail.data(), int(tail.size())))
        return false;
    for (size_t i = tail.size() - 1; i > 0; --i)
        if (tail[i - 1] == 0xFF && tail[i] == 0xD9)
            return true;
    return false;
}

} // namespace

JpegShape jpegShape(std::int64_t size, const ReadAt& read) {
    unsigned char b[4];
    if (size < 2 || !read(0, b, 2))
        return size == 1 && read(0, b, 1) && b[0] == 0xFF ? JpegShape::Unfinished
                                                          : JpegShape::NotJpeg;
    if (b[0] != 0xFF || b[1] != 0xD8)
        return JpegShape::NotJpeg;
    // The segments before the picture data carry their lengths; walking them
    // steps over an embedded thumbnail, whose own end marker proves nothing.
    std::int64_t at = 2;
    for (int segments = 0; segments < 256; ++segments) {
        if (at + 4 > size || !read(at, b, 4) || b[0] != 0xFF)
            return JpegShape::Unfinished;
        const unsigned marker = b[1];
        if (marker == 0xFF) { // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length follows
            at += 2;
            continue;
        }
        const std::int64_t length = (std::int64_t(b[2]) << 8) | b[3];
        if (marker == 0xD9 || length < 2)
            return JpegShape::Unfinished;
        at += 2 + length;
        if (marker == 0xDA)
            return endMarkerAfter(at, size, read) ? JpegShape::Whole : JpegShape::Unfinished;
    }
    return JpegShape::Unfinished;
}

} // namespace tq
