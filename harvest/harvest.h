#pragma once
// One update's harvest: every stream's current picture chosen, older ones
// swept, the current one copied to its scratch name beside the page.
#include "core/constants.h"
#include "core/date_time.h"

#include <QByteArray>
#include <array>

namespace tq {

struct Settings;
class UpdateContext;

// What one update leaves for the next.
struct UpdateState {
    // The stamp of each stream's current picture, 0 for none.
    std::array<TDateTime, kMaxStreams> stamps{};
    // Where relative paths resolve: the last stream folder made current.
    QByteArray currentFolder;
    // Whether the folders the program writes were cleared of temporary
    // files that a killed run left behind.
    bool tidied{false};
};

// Streams 0 to `lastIndex`; the stamps of the others stay as they are.
void harvestStreams(const Settings& settings, int lastIndex, UpdateState& state,
                    UpdateContext& ctx);

} // namespace tq
