#pragma once
#include "core/date_time.h"

#include <cstdint>

namespace tq {

// A picture's stamp: its last-write time shifted by the UTC offset in force
// when the folder is listed, cut to the two-second steps of the DOS date and
// time format. Times outside that format's years (1980 to 2107) are held at
// its first or last step, so a real file never gets the "no picture" stamp 0
// and the order of pictures is kept.
TDateTime stampFromFileTime(std::int64_t mtimeUtc, long utcOffsetAtListing);

} // namespace tq
