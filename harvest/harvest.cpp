#include "harvest/harvest.h"
#include "core/paths.h"
#include "core/update_context.h"
#include "harvest/pick_file.h"
#include "harvest/retention.h"
#include "platform/file_system.h"
#include "settings/load_settings.h"

namespace tq {

void harvestStreams(const Settings& settings, int lastIndex, UpdateState& state,
                    UpdateContext& ctx) {
    const SettingsValues& v = settings.values;
    for (int i = 0; i <= lastIndex && i <= kMaxArr; ++i) {
        const QByteArray sourceDir = v.dataRoot + v.streamFolders[i];
        QByteArray youngest;
        TDateTime stamp = 0;
        OlderIndex* older =
            state.retention && settings.retention.any() ? &state.retention->index(i) : nullptr;
        pickFileToCopyAndWeedFolder(sourceDir, std::uint8_t(i), youngest, stamp,
                                    state.currentFolder, ctx, older);
        if (stamp == 0)
            ctx.post(
                QStringLiteral("PickFileToCopyAndWeedFolder failed somehow. Bad folder spec?"));
        state.stamps[i] = stamp;
        state.lastWrites[i].reset();
        if (stamp == 0)
            continue;
        const QByteArray source = resolvedPath(sourceDir + youngest, state.currentFolder);
        ctx.reach(source);
        if (settings.optional.minutesUntilStale >= 1)
            if (const Result<std::int64_t> written = fs::lastWriteTime(source))
                state.lastWrites[i] = *written;
        const QByteArray scratch = resolvedPath(
            settings.outputFolder + v.scratchSubfolder + scratchFileName(i), state.currentFolder);
        static_cast<void>(fs::copyFile(source, scratch));
    }
}

} // namespace tq
