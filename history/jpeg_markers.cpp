/*
 * Walks a JPEG's markers once, without decoding, to fill a JpegMarkers; malformed or truncated
 * input ends the walk early and returns what was found so far.
 */
#include "history/jpeg_markers.h"
#include "history/exif_orientation.h"

#include <cstdint>

namespace tq {

JpegMarkers readJpegMarkers(QByteArrayView jpeg, int maxScans) {
    JpegMarkers m;
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.data());
    const std::int64_t n = jpeg.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return m;
    m.jpeg = true;
    bool exifSeen = false;
    std::int64_t at = 2;
    while (at + 4 <= n) {
        if (p[at] != 0xFF) {
            // Inside a scan's picture data: only a marker that is neither a
            // stuffed byte nor a restart ends it.
            ++at;
            continue;
        }
        const unsigned char marker = p[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xD9)
            break;
        // The big-endian length counts its own two bytes but not the marker: 00 10 is 16, so end
        // is at + 18.
        const std::int64_t length = p[at + 2] << 8 | p[at + 3];
        if (length < 2)
            break;
        const std::int64_t body = at + 4, end = at + 2 + length;
        if (marker == 0xDA) {
            // A returned count of maxScans + 1 tells the caller that the limit was passed.
            if (++m.scans > maxScans)
                break;
        } else if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            if (m.scans == 0)
                m.frame = true;
        } else if (marker == 0xE1 && !exifSeen && end <= n && length >= 8 &&
                   QByteArrayView(jpeg.data() + body, 6) == QByteArrayView("Exif\0\0", 6)) {
            exifSeen = true;
            // The slice is length - 8 bytes long, so the check for at least 8 keeps it from going
            // negative.
            m.orientation = exifOrientation(jpeg.sliced(body + 6, end - body - 6));
        }
        at = end;
    }
    return m;
}

} // namespace tq
