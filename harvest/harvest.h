#pragma once
// One update's harvest: every stream's current picture chosen, older ones
// swept, the current one copied to its scratch name beside the page.
#include "core/constants.h"
#include "core/date_time.h"
#include "platform/utc_time.h"
#include "retention/older_index.h"

#include <QByteArray>
#include <QSet>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace tq {

class History;
class Retention;
class StalenessTracker;
struct Settings;
class UpdateContext;

// What one update leaves for the next.
struct UpdateState {
    // The stamp of the picture each stream's scratch copy holds, 0 for none.
    std::array<TDateTime, kMaxStreams> stamps{};
    // Per stream, the faults of files already named in the Messages window.
    std::array<QSet<QByteArray>, kMaxStreams> named{};
    // Where relative paths resolve: the last stream folder made current.
    QByteArray currentFolder;
    // Where each stream's scratch copy was last put, "" before the first:
    // with relative paths that depends on the folder current at the time.
    std::array<QByteArray, kMaxStreams> scratchPaths{};
    // Whether the folders the program writes were cleared of temporary
    // files that a killed run left behind.
    bool tidied{false};
    // What is known of each stream's Older, kept while retention's rules
    // are on or while `keepOlderIndexes` asks for it (then brought up to
    // date at every update). Shared, not copied, by the copies of the state.
    std::shared_ptr<OlderIndexes> olderIndexes;
    bool keepOlderIndexes{false};
    // Retention's own (its budget, its look at free space), once its rules
    // were on. Shared like the indexes.
    std::shared_ptr<Retention> retention;
    // The history's own (what it made, what failed), once [History] was on.
    // Shared like the indexes.
    std::shared_ptr<History> history;
    // Last write of the picture each stream's scratch copy holds, read from
    // the file that was copied.
    std::array<std::optional<UtcTime>, kMaxStreams> lastWrites{};
    // Whole minutes since a stale stream's picture was written, for the page.
    std::array<std::optional<int>, kMaxStreams> staleMinutes{};
    // Shared by the copies of the state, so that a stream turning stale is
    // told once, not at every update.
    std::shared_ptr<StalenessTracker> staleness;
    // The earliest time at which a picture this update left unpublished,
    // because it may still be written or be made readable only after its
    // close, can be published.
    std::optional<UtcTime> lookAgainAt;
};

// Streams 0 to `lastIndex`; the stamps of the others stay as they are.
void harvestStreams(const Settings& settings, int lastIndex, UpdateState& state,
                    UpdateContext& ctx);

} // namespace tq
