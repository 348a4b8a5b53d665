/*
 * Turns the keys of the [Older] section into a RetentionSettings, one readRule call a key, each
 * adding its complaints to the same list.
 */
#include "settings/retention_settings.h"
#include "settings/ini_file.h"
#include "settings/whole_number_key.h"

#include <limits>

namespace tq {
namespace {
constexpr char kOlder[] = "Older";
constexpr char kDays[] = "Days to keep";
constexpr char kPerStream[] = "Megabytes to keep per stream";
constexpr char kFree[] = "Megabytes to keep free";

// A missing key gives 0 without a complaint, a bad one gives 0 with one.
std::int64_t readRule(const IniDocument& ini, const char* key, QStringList& complaints) {
    if (!ini.contains(kOlder, key))
        return 0;
    // The 32-bit limit lets the megabytes be multiplied by kBytesPerMegabyte within 64 bits.
    return wholeNumberOf(ini.readText(kOlder, key, {}), kOlder, key,
                         std::numeric_limits<std::int32_t>::max(), complaints)
        .value_or(0);
}

} // namespace

RetentionSettings readRetentionSettings(const IniDocument& ini, std::vector<Notice>& notices) {
    RetentionSettings r;
    r.daysToKeep = readRule(ini, kDays, r.complaints);
    r.megabytesPerStream = readRule(ini, kPerStream, r.complaints);
    r.megabytesFree = readRule(ini, kFree, r.complaints);
    for (const QString& complaint : r.complaints)
        notices.push_back({Notice::Kind::Line, complaint});
    return r;
}

} // namespace tq
