#include "platform/clock.h"

#include <ctime>

namespace tq {

std::int64_t SystemClock::nowUtc() const {
    return std::int64_t(std::time(nullptr));
}

long SystemClock::utcOffsetAt(std::int64_t utcSeconds) const {
    const std::time_t t = std::time_t(utcSeconds);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    return local.tm_gmtoff;
}

} // namespace tq
