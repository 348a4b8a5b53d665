/*
 * Converts between calendar fields, day-and-fraction values and local seconds since 1970. All
 * paths go through day numbers relative to 1970, which kDayZero shifts to the 1899 origin. Fields
 * are not checked, so callers must pass a valid date.
 */
#include "core/date_time.h"

#include <cmath>

namespace tq {
namespace {

// Proleptic Gregorian day numbers relative to 1970-01-01.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(std::int64_t(yoe) + era * 400 + (month <= 2));
}

// This is -25569, so the value 25569.0 is 1 January 1970.
const std::int64_t kDayZero = daysFromCivil(1899, 12, 30);
constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Plain division rounds towards zero; -1 second must fall on day -1, not day 0.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

} // namespace

TDateTime encodeDateTime(const CivilDateTime& c) {
    const std::int64_t days = daysFromCivil(c.year, unsigned(c.month), unsigned(c.day)) - kDayZero;
    const int seconds = c.hour * 3600 + c.minute * 60 + c.second;
    return double(days) + double(seconds) / double(kSecondsPerDay);
}

CivilDateTime decodeDateTime(TDateTime dt) {
    // The floor keeps the time of day positive: -0.25 is 29 December 1899, 18:00.
    std::int64_t days = std::int64_t(std::floor(dt));
    std::int64_t seconds = std::llround((dt - double(days)) * double(kSecondsPerDay));
    // Rounding can fill the day: 1.999999 gives 86400 seconds, which becomes midnight of day 2.
    if (seconds >= kSecondsPerDay) {
        ++days;
        seconds -= kSecondsPerDay;
    }
    CivilDateTime c;
    civilFromDays(days + kDayZero, c.year, c.month, c.day);
    c.hour = int(seconds / 3600);
    c.minute = int(seconds / 60 % 60);
    c.second = int(seconds % 60);
    return c;
}

CivilDateTime civilFromLocalSeconds(std::int64_t localSeconds) {
    const std::int64_t days = floorDiv(localSeconds, kSecondsPerDay);
    const std::int64_t rest = localSeconds - days * kSecondsPerDay;
    CivilDateTime c;
    civilFromDays(days, c.year, c.month, c.day);
    c.hour = int(rest / 3600);
    c.minute = int(rest / 60 % 60);
    c.second = int(rest % 60);
    return c;
}

TDateTime dateTimeFromLocalSeconds(std::int64_t localSeconds) {
    return encodeDateTime(civilFromLocalSeconds(localSeconds));
}

} // namespace tq
