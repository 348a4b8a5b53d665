#include "harvest/harvest.h"
#include "core/paths.h"
#include "core/update_context.h"
#include "harvest/once_notices.h"
#include "harvest/pick_file.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "settings/load_settings.h"

namespace tq {

void harvestStreams(const Settings& settings, int lastIndex, UpdateState& state,
                    UpdateContext& ctx) {
    const SettingsValues& v = settings.values;
    for (int i = 0; i <= lastIndex && i <= kMaxArr; ++i) {
        const QByteArray sourceDir = v.dataRoot + v.streamFolders[i];
        OnceNotices notices(state.named[i]);
        QByteArray youngest;
        TDateTime stamp = 0;
        pickFileToCopyAndWeedFolder(sourceDir, std::uint8_t(i), youngest, stamp,
                                    state.currentFolder, ctx, notices);
        if (stamp == 0)
            ctx.post(
                QStringLiteral("PickFileToCopyAndWeedFolder failed somehow. Bad folder spec?"));
        if (stamp != 0) {
            const QByteArray source = resolvedPath(sourceDir + youngest, state.currentFolder);
            ctx.reach(source);
            const Status copied = fs::copyFile(
                source,
                resolvedPath(settings.outputFolder + v.scratchSubfolder + scratchFileName(i),
                             state.currentFolder),
                ctx.clock().nowUtc());
            // The page pairs each stamp with the scratch copy: a picture not
            // copied leaves the stamp of the one the copy still holds.
            if (copied) {
                state.stamps[i] = stamp;
            } else {
                const Failure& f = copied.failure();
                const QString why = f.message.isEmpty() ? f.reason : f.message;
                notices.post("not published\n" + youngest + "\n" + why.toUtf8(),
                             QStringLiteral("Stream %1: %2 is not published (%3); the page "
                                            "keeps the picture it showed")
                                 .arg(i + 1)
                                 .arg(QString::fromUtf8(sourceDir + youngest), why),
                             ctx);
            }
        } else {
            state.stamps[i] = 0;
        }
        state.named[i] = notices.named();
    }
}

} // namespace tq
