/*
 * Gathers the history folder, the picture sizes and each stream's label and Older folder from the
 * settings, and hands them to the History kept in the update state.
 */
#include "engine/history_step.h"
#include "core/constants.h"
#include "core/paths.h"
#include "harvest/harvest.h"
#include "history/history.h"
#include "settings/load_settings.h"
#include "settings/stream_folders.h"

namespace tq {

void runHistoryStep(const Settings& settings, UpdateState& state, const RegionalSettings& regional,
                    UpdateContext& ctx) {
    if (!settings.history.on())
        return;
    // Made at the first update with history on and reused as long as the state is passed on.
    if (!state.history)
        state.history = std::make_shared<History>(processDecoder(decoderProgramBesideThis()));
    HistoryInput in;
    in.folder = resolvedPath(settings.outputFolder + settings.history.folder, state.currentFolder);
    in.sizes = {settings.history.pictureWidth, settings.history.thumbnailWidth};
    const std::vector<QByteArray> folders = streamFolders(settings.values, settings.streams);
    // Pushed in index order, so label i stays with folder i.
    for (int i = 0; i < int(folders.size()); ++i)
        in.streams.push_back(
            {settings.values.labels[std::size_t(i)],
             resolvedPath(folders[std::size_t(i)] + kWhereOldFilesGo, state.currentFolder)});
    state.history->run(in, regional, ctx);
}

} // namespace tq
