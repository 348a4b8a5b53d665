/*
 * Reads the three limits of the [Older] section. A bad value switches off only its own rule, by
 * counting as 0, and its complaint is both kept in the result and passed on as a notice.
 */
#include "settings/retention_settings.h"
#include "core/numbers.h"
#include "settings/ini_file.h"

namespace tq {
namespace {
constexpr char kOlder[] = "Older";
constexpr char kDays[] = "Days to keep";
constexpr char kPerStream[] = "Megabytes to keep per stream";
constexpr char kFree[] = "Megabytes to keep free";

std::int64_t readWholeNumber(const IniDocument& ini, const char* key, QStringList& complaints) {
    // Asked first to tell a missing key, which is 0 without a complaint, from one that is there
    // but unusable.
    if (!ini.contains(kOlder, key))
        return 0;
    const auto value = parseInt32(ini.readText(kOlder, key, {}));
    // A written 0 passes without a complaint; a negative number is refused like text.
    if (value && *value >= 0)
        return *value;
    complaints << QStringLiteral("In your ini file, \"%1\" in [%2] must be a whole number from 0 "
                                 "up; that rule is off.")
                      .arg(QLatin1String(key), QLatin1String(kOlder));
    return 0;
}

} // namespace

RetentionSettings readRetentionSettings(const IniDocument& ini, std::vector<Notice>& notices) {
    RetentionSettings r;
    r.daysToKeep = readWholeNumber(ini, kDays, r.complaints);
    r.megabytesPerStream = readWholeNumber(ini, kPerStream, r.complaints);
    r.megabytesFree = readWholeNumber(ini, kFree, r.complaints);
    for (const QString& complaint : r.complaints)
        notices.push_back({Notice::Kind::Line, complaint});
    return r;
}

} // namespace tq
