#pragma once
// The optional [History] keys: the archive of Older as a website. Read at
// start-up only; the program never writes them.
#include "core/notice.h"

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace tq {

class IniDocument;

struct HistorySettings {
    // Relative to the page's folder; empty: no history.
    QByteArray folder;
    // The longest side in pixels of the two copies; a picture width of 0
    // keeps the picture's own size.
    std::int32_t thumbnailWidth{240};
    std::int32_t pictureWidth{1280};
    // What was wrong with the keys; any of it leaves the history off.
    QStringList complaints;
    bool on() const { return !folder.isEmpty(); }
    bool operator==(const HistorySettings&) const = default;
};

inline constexpr std::int32_t kSmallestCopyWidth = 16;
// The history's first page, in its folder; the live page links it.
inline constexpr char kHistoryIndexPage[] = "index.htm";
inline constexpr std::int32_t kLargestCopyWidth = 8192;

// Each bad key gives a complaint naming it, also added to `notices`.
HistorySettings readHistorySettings(const IniDocument& ini, std::vector<Notice>& notices);

} // namespace tq
