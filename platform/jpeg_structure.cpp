#include "platform/jpeg_structure.h"

namespace tq {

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
        if (marker == 0xDA) {
            // Inside the picture data 0xFF is always followed by 0x00 or a
            // restart marker, so FF D9 as the last bytes is the end marker.
            return at + 2 <= size && read(size - 2, b, 2) && b[0] == 0xFF && b[1] == 0xD9
                       ? JpegShape::Whole
                       : JpegShape::Unfinished;
        }
    }
    return JpegShape::Unfinished;
}

} // namespace tq
