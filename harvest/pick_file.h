#pragma once
#include "core/date_time.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace tq {

class Clock;

struct HarvestContext {
    QByteArray whereOldFilesGo; // sweep sub-folder with its separator, "Older\"
    const Clock& clock;         // the UTC offset in force when a folder is listed
    std::function<void(const QString&)> postMsg;
};

// Chooses the newest "*.jpg" of `sourceDir` (first listed wins a tie) and
// moves every entry strictly older than it into the sweep sub-folder. On
// success sets `youngestFile` and `stampOfYoungest`; otherwise the stamp is 0
// and the name is left as it was.
void pickFileToCopyAndWeedFolder(const QByteArray& sourceDir, std::uint8_t which,
                                 QByteArray& youngestFile, TDateTime& stampOfYoungest,
                                 const HarvestContext& ctx);

} // namespace tq
