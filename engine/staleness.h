#pragma once
// Which streams have gone quiet: a stream whose current picture was last
// written longer ago than the limit is stale. The Messages window hears once
// when a stream turns stale and once when it has new pictures again.
#include "core/constants.h"

#include <QByteArray>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

namespace tq {

class StalenessTracker {
  public:
    // 0 minutes: no stream is ever stale.
    explicit StalenessTracker(int minutesUntilStale) : m_minutes(minutesUntilStale) {}
    int minutesUntilStale() const { return m_minutes; }

    struct Result {
        // Whole minutes since the picture's last write, for a stale stream.
        std::array<std::optional<int>, kMaxArr + 1> staleMinutes;
        QStringList messages; // in stream order
    };

    // One update of streams 0 to `streams` - 1, which started at
    // `updateStartUtc`. `lastWrites[i]` is the last-write time (UTC seconds)
    // of stream i's current picture, empty when it has none: such a stream
    // is not marked and keeps the state it had.
    Result update(std::int64_t updateStartUtc, int streams,
                  const std::array<std::optional<std::int64_t>, kMaxArr + 1>& lastWrites,
                  const std::array<QByteArray, kMaxArr + 1>& labels);

  private:
    int m_minutes;
    std::array<bool, kMaxArr + 1> m_stale{};
};

} // namespace tq
