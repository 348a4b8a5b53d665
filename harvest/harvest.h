#pragma once
// One update's harvest: every stream's current picture chosen, older ones
// swept, the current one copied to its scratch name beside the page.
#include "core/constants.h"
#include "core/date_time.h"

#include <QByteArray>
#include <QSet>
#include <array>
#include <memory>

namespace tq {

class Retention;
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
    // Whether the folders the program writes were cleared of temporary
    // files that a killed run left behind.
    bool tidied{false};
    // What is known of the Older folders, when the settings keep them
    // bounded. Shared, not copied, by the copies of the state.
    std::shared_ptr<Retention> retention;
};

// Streams 0 to `lastIndex`; the stamps of the others stay as they are.
void harvestStreams(const Settings& settings, int lastIndex, UpdateState& state,
                    UpdateContext& ctx);

} // namespace tq
