#include "settings/optional_keys.h"
#include "settings/whole_number_key.h"

#include <limits>

namespace tq {
namespace {

struct Key {
    const char* section;
    const char* name;
    std::int32_t largest;
    std::int32_t OptionalKeys::*value;
};

// The arrival window runs on a timer that counts milliseconds in 31 bits.
constexpr Key kKeys[] = {
    {"Misc", "Seconds after a picture arrives", std::numeric_limits<std::int32_t>::max() / 1000,
     &OptionalKeys::secondsAfterArrival},
    {"Page", "Minutes until a stream is stale", std::numeric_limits<std::int32_t>::max(),
     &OptionalKeys::minutesUntilStale},
    {"Page", "Seconds between page reloads", std::numeric_limits<std::int32_t>::max(),
     &OptionalKeys::secondsBetweenReloads},
};

} // namespace

OptionalKeysRead readOptionalKeys(const IniDocument& ini) {
    // No value holds a line break, so this default tells a missing key.
    const QByteArray absent("\n");
    OptionalKeysRead read;
    for (const Key& key : kKeys) {
        const QByteArray text = ini.readText(key.section, key.name, absent);
        if (text == absent)
            continue;
        if (const auto n = wholeNumberOf(text, key.section, key.name, key.largest, read.messages))
            read.values.*key.value = *n;
    }
    return read;
}

} // namespace tq
