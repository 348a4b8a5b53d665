#pragma once
// The date/time value: days since 30 December 1899 (day zero) in the
// integral part, the time of day in the fraction.
#include <cstdint>

using TDateTime = double;

namespace tq {

struct CivilDateTime {
    int year{1899}, month{12}, day{30}, hour{0}, minute{0}, second{0};
    bool operator==(const CivilDateTime&) const = default;
};

TDateTime encodeDateTime(const CivilDateTime& c);
CivilDateTime decodeDateTime(TDateTime dt);

// Local seconds since 1970-01-01 00:00 (the epoch shifted by the UTC offset).
CivilDateTime civilFromLocalSeconds(std::int64_t localSeconds);
TDateTime dateTimeFromLocalSeconds(std::int64_t localSeconds);

} // namespace tq
