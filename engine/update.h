#pragma once
// One whole update as the engine runs it, for any front-end.
#include "harvest/harvest.h"
#include "platform/regional_settings.h"

#include <QByteArrayList>
#include <QString>
#include <optional>

namespace tq {

struct Settings;
class UpdateContext;

struct UpdateResult {
    UpdateState state;
    QByteArrayList pageLines; // empty when the update ended before composing
    // For the standard error report; the previous page then stays.
    std::optional<QString> error;
};

// Saves the page lines as the output file, resolved from `currentFolder`;
// throws AppError with the report's text when it cannot.
void savePage(const Settings& settings, const QByteArray& currentFolder,
              const QByteArrayList& lines, UpdateContext& ctx);

// Removes what an earlier run left half-written in the folders the program
// writes; once per run (the first update does it), as only a crash leaves
// such files. Throws AppError where a folder cannot be reached.
void tidyWrittenFolders(const Settings& settings, UpdateState& state, UpdateContext& ctx);

// Harvest, page, save: what "Do It NOW" and every tick do.
UpdateResult runUpdate(const Settings& settings, UpdateState state,
                       const RegionalSettings& regional, UpdateContext& ctx);

} // namespace tq
