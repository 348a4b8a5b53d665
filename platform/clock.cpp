#include "platform/clock.h"

#include <QDateTime>

#include <ctime>

namespace tq {

std::int64_t SystemClock::nowUtc() const {
    return std::int64_t(std::time(nullptr));
}

long SystemClock::utcOffsetAt(std::int64_t utcSeconds) const {
    // Qt asks the system's own time-zone rules (TZ on Linux, the user's
    // zone on Windows).
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::LocalTime).offsetFromUtc();
}

} // namespace tq
