/*
 * Finds the orientation entry in the first directory of a TIFF block, in either byte order;
 * whatever stops the search gives 1.
 */
#include "history/exif_orientation.h"

#include <cstdint>

namespace tq {

int exifOrientation(QByteArrayView tiff) {
    const auto* p = reinterpret_cast<const unsigned char*>(tiff.data());
    const std::int64_t n = tiff.size();
    if (n < 8)
        return 1;
    const bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M'))
        return 1;
    const auto u16 = [&](std::int64_t at) -> std::uint32_t {
        return little ? p[at] | p[at + 1] << 8 : p[at] << 8 | p[at + 1];
    };
    const auto u32 = [&](std::int64_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42)
        return 1;
    // The first directory only: the orientation is the main picture's.
    const std::int64_t ifd = u32(4);
    // The offset can be as large as 4294967295; held in 64 bits, the sums below cannot wrap.
    if (ifd < 8 || ifd + 2 > n)
        return 1;
    const std::int64_t entries = u16(ifd);
    for (std::int64_t i = 0; i < entries; ++i) {
        // The directory is a 2-byte count, then 12-byte entries: tag, type, count and value, at 0,
        // 2, 4 and 8.
        const std::int64_t at = ifd + 2 + i * 12;
        if (at + 12 > n)
            return 1;
        // A SHORT, one of it, held in the entry itself.
        if (u16(at) == 0x0112 && u16(at + 2) == 3 && u32(at + 4) == 1) {
            const std::uint32_t value = u16(at + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

} // namespace tq
