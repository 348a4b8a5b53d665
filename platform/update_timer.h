#pragma once
#include <QObject>
#include <QTimer>
#include <cstdint>

namespace tq {

// A timer that ticks once per interval while enabled, counted from its last
// start or its last change of interval. Setting the interval it already has
// changes nothing; 0 gives no ticks; an interval above 2^31 - 1 ms is refused
// and gives no ticks.
class UpdateTimer : public QObject {
    Q_OBJECT
  public:
    explicit UpdateTimer(QObject* parent = nullptr);
    // False when the interval is refused ("No timers available").
    bool setInterval(std::uint32_t ms);
    std::uint32_t interval() const { return m_interval; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // Whether a countdown is under way (enabled with a usable interval).
    bool isTicking() const { return m_timer.isActive(); }
    // How many countdowns have been started: tells exactly whether an action
    // restarted the countdown, without watching the clock.
    int countdownsStarted() const { return m_started; }

  signals:
    void tick();

  private:
    void restart();
    QTimer m_timer;
    std::uint32_t m_interval{0};
    bool m_enabled{false};
    int m_started{0};
};

} // namespace tq
