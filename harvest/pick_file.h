#pragma once
#include "core/date_time.h"

#include <QByteArray>
#include <cstdint>

namespace tq {

class OlderIndex;
class UpdateContext;

// Makes `sourceDir` the update's current folder (as seen from
// `currentFolder`, which follows), chooses its newest "*.jpg" (first listed
// wins a tie) and moves every entry strictly older than it into the sweep
// sub-folder. On success sets `youngestFile` and `stampOfYoungest`;
// otherwise the stamp is 0 and the name is left as it was. `older`, when
// given, is attached to the sweep folder and told of every picture moved in.
void pickFileToCopyAndWeedFolder(const QByteArray& sourceDir, std::uint8_t which,
                                 QByteArray& youngestFile, TDateTime& stampOfYoungest,
                                 QByteArray& currentFolder, UpdateContext& ctx,
                                 OlderIndex* older = nullptr);

} // namespace tq
