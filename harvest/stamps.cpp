/*
 * Clamps the year before rounding and encoding, so encodeDateTime() gets only years 1980 to 2107.
 */
#include "harvest/stamps.h"

namespace tq {

TDateTime stampFromFileTime(std::int64_t mtimeUtc, long utcOffsetAtListing) {
    CivilDateTime c = civilFromLocalSeconds(mtimeUtc + utcOffsetAtListing);
    if (c.year < 1980)
        c = {1980, 1, 1, 0, 0, 0};
    else if (c.year > 2107)
        c = {2107, 12, 31, 23, 59, 58};
    // Clears the lowest bit: 37 becomes 36.
    c.second &= ~1;
    return encodeDateTime(c);
}

} // namespace tq
