#include "settings/optional_keys.h"

#include <limits>
#include <optional>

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

// Digits only: no sign, no blanks inside, no other base.
std::optional<std::int32_t> wholeNumber(const QByteArray& text, std::int32_t largest) {
    if (text.isEmpty())
        return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > largest)
            return std::nullopt;
    }
    return std::int32_t(n);
}

} // namespace

OptionalKeysRead readOptionalKeys(const IniDocument& ini) {
    // No value holds a line break, so this default tells a missing key.
    const QByteArray absent("\n");
    OptionalKeysRead read;
    for (const Key& key : kKeys) {
        const QByteArray text = ini.readText(key.section, key.name, absent);
        if (text == absent)
            continue;
        if (const auto n = wholeNumber(text, key.largest))
            read.values.*key.value = *n;
        else
            read.messages << QStringLiteral("Settings: \"%1\" in [%2] is \"%3\", not a whole "
                                            "number from 0 to %4; that feature stays off.")
                                 .arg(QLatin1String(key.name), QLatin1String(key.section),
                                      QString::fromUtf8(text), QString::number(key.largest));
    }
    return read;
}

} // namespace tq
