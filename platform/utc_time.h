#pragma once
// A moment in UTC to the nanosecond: what the clock tells, and what file
// times are, so that they compare as they are.
#include <chrono>
#include <cstdint>

namespace tq {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// From nanoseconds or whole seconds since the epoch.
constexpr UtcTime utcFromNs(std::int64_t nanoseconds) {
    return UtcTime(std::chrono::nanoseconds(nanoseconds));
}
constexpr UtcTime utcFromSeconds(std::int64_t seconds) {
    return UtcTime(std::chrono::seconds(seconds));
}

// Nanoseconds since the epoch.
constexpr std::int64_t nanosecondsOf(UtcTime t) {
    return t.time_since_epoch().count();
}
// Whole seconds since the epoch, rounded down (also before 1970).
constexpr std::int64_t wholeSecondsOf(UtcTime t) {
    return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

} // namespace tq
