#include "platform/clock.h"

#include <QDateTime>

namespace tq {

UtcTime SystemClock::now() const {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

long SystemClock::utcOffsetAt(std::int64_t utcSeconds) const {
    const std::lock_guard lock(m_mutex);
    if (!m_known || m_askedAt != utcSeconds) {
        // Qt asks the system's own time-zone rules (TZ on Linux, the user's
        // zone on Windows).
        m_offset = QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::LocalTime).offsetFromUtc();
        m_askedAt = utcSeconds;
        m_known = true;
    }
    return m_offset;
}

} // namespace tq
