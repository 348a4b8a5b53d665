#pragma once
// Keys a user may add to turn on the newer features. Read at start-up and
// never written back; a key that is absent or 0 leaves its feature off, so
// the program behaves and writes exactly as without it.
#include "settings/ini_file.h"

#include <QStringList>
#include <cstdint>

namespace tq {

struct OptionalKeys {
    std::int32_t secondsAfterArrival{0};   // [Misc] Seconds after a picture arrives
    std::int32_t minutesUntilStale{0};     // [Page] Minutes until a stream is stale
    std::int32_t secondsBetweenReloads{0}; // [Page] Seconds between page reloads
};

struct OptionalKeysRead {
    OptionalKeys values;
    QStringList messages; // one for each bad value, naming its key; that feature stays off
};

OptionalKeysRead readOptionalKeys(const IniDocument& ini);

} // namespace tq
