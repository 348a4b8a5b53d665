/*
 * Checks the text of one key against a range and words the complaint when it does not fit.
 */
#include "settings/whole_number_key.h"
#include "core/numbers.h"

namespace tq {

std::optional<std::int32_t> wholeNumberOf(const QByteArray& text, const char* section,
                                          const char* key, std::int32_t largest,
                                          QStringList& complaints) {
    if (const auto n = parseWholeNumber(text, largest))
        return n;
    // The arguments go in together in one pass, so a "%1" in the user's own text is left as typed.
    complaints << QStringLiteral("Settings: \"%1\" in [%2] is \"%3\", not a whole number from 0 "
                                 "to %4; that feature stays off.")
                      .arg(QLatin1String(key), QLatin1String(section), QString::fromUtf8(text),
                           QString::number(largest));
    return std::nullopt;
}

} // namespace tq
