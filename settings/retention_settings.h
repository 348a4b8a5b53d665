#pragma once
// The optional [Older] keys: how long and how much of the swept pictures to
// keep. Read at start-up only; the program never writes them.
#include "core/notice.h"

#include <QStringList>
#include <cstdint>
#include <vector>

namespace tq {

class IniDocument;

inline constexpr std::int64_t kBytesPerMegabyte = 1'048'576;

// 0 turns a rule off; a missing or bad key leaves it at 0.
struct RetentionSettings {
    std::int64_t daysToKeep{0};
    std::int64_t megabytesPerStream{0};
    std::int64_t megabytesFree{0};
    // What was wrong with the keys. Start-up comes before the Messages
    // window, so the first update posts these again.
    QStringList complaints;
    bool any() const { return daysToKeep > 0 || megabytesPerStream > 0 || megabytesFree > 0; }
    bool operator==(const RetentionSettings&) const = default;
};

// A key whose value is not a whole number from 0 up gives a complaint naming
// it, also added to `notices` as a Messages line.
RetentionSettings readRetentionSettings(const IniDocument& ini, std::vector<Notice>& notices);

} // namespace tq
