#pragma once
#include "platform/utc_time.h"

#include <cstdint>
#include <mutex>

namespace tq {

// The wall clock and the local time-zone offset, replaceable in tests.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual UtcTime now() const = 0;
    virtual long utcOffsetAt(std::int64_t utcSeconds) const = 0; // seconds east of UTC
    // Whole seconds since the epoch.
    std::int64_t nowUtc() const { return wholeSecondsOf(now()); }
    std::int64_t nowLocal() const {
        const std::int64_t utc = nowUtc();
        return utc + utcOffsetAt(utc);
    }
};

// The system clock with the time zone of the environment (TZ).
class SystemClock : public Clock {
  public:
    UtcTime now() const override;
    long utcOffsetAt(std::int64_t utcSeconds) const override;

  private:
    // An update asks for the same second again and again; each answer costs
    // a look at the system's zone file.
    mutable std::mutex m_mutex;
    mutable std::int64_t m_askedAt{0};
    mutable long m_offset{0};
    mutable bool m_known{false};
};

} // namespace tq
