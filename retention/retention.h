#pragma once
// Keeping each stream's Older bounded: by age, by size per stream and by the
// free space of its file system. Runs after the page, in bounded batches.
#include "core/constants.h"
#include "platform/result.h"
#include "retention/older_index.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace tq {

struct RetentionSettings;
struct RegionalSettings;
class UpdateContext;

// How much one update deletes at most; the rest waits for the next one.
struct RetentionBudget {
    int maxDeletions{50'000};
    std::int64_t maxMilliseconds{1'000};
};

// Bytes still free on the file system holding a folder.
using FreeSpaceProbe = std::function<Result<std::uint64_t>(const QByteArray& folder)>;

// What retention keeps from update to update besides the indexes of Older.
// Shared by the copies of the update state, and used only by the one update
// running.
class Retention {
  public:
    Retention();
    explicit Retention(FreeSpaceProbe freeSpace, RetentionBudget budget = {});

    // Applies the rules to the Older folders the harvest attached to
    // `indexes` in streams 0 to `streams` - 1, then detaches them.
    // `startedUtc`: when the update began.
    // Deleting at its bound is routine: told as a notice when a stream's
    // deleting starts (none in the hour before), then summed up at most once
    // an hour. A picture that cannot be deleted is a warning, once while the
    // same reason lasts.
    void apply(OlderIndexes& indexes, const RetentionSettings& rules, int streams,
               std::int64_t startedUtc, const RegionalSettings& regional, UpdateContext& ctx);

  private:
    // What the Messages window heard of one stream's deleting.
    struct Told {
        QByteArray folder;
        std::optional<std::int64_t> lastDeletedUtc;
        std::int64_t toldUtc{0};
        int untold{0}; // deleted since the last line
        std::int64_t untoldBytes{0};
        QString failure; // the reason told while it lasts
    };

    FreeSpaceProbe m_freeSpace;
    RetentionBudget m_budget;
    std::array<Told, kMaxStreams> m_told{};
};

} // namespace tq
