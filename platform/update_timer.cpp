/*
 * Runs a timer from two settings, the interval and the enabled flag; a change to either goes
 * through restart, which begins a full countdown or stops it.
 */
#include "platform/update_timer.h"

#include <limits>

namespace tq {

UpdateTimer::UpdateTimer(QObject* parent) : QObject(parent) {
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &UpdateTimer::tick);
}

bool UpdateTimer::setInterval(std::uint32_t ms) {
    // Setting the same interval again leaves the running countdown alone.
    if (ms == m_interval)
        return ms <= std::uint32_t(std::numeric_limits<int>::max());
    m_interval = ms;
    restart();
    return ms <= std::uint32_t(std::numeric_limits<int>::max());
}

void UpdateTimer::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    restart();
}

void UpdateTimer::restart() {
    // Zero stops the timer, since QTimer would fire it on each pass of the event loop; values
    // above INT_MAX don't fit its int.
    const bool usable =
        m_interval > 0 && m_interval <= std::uint32_t(std::numeric_limits<int>::max());
    if (m_enabled && usable) {
        m_timer.start(int(m_interval)); // QTimer::start restarts the countdown
        ++m_started;
    } else
        m_timer.stop();
}

} // namespace tq
