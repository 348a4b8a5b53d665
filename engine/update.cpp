#include "engine/update.h"
#include "core/app_error.h"
#include "core/paths.h"
#include "core/update_context.h"
#include "harvest/retention.h"
#include "page/compose_page.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "settings/load_settings.h"
#include "settings/written_folders.h"

namespace tq {

void savePage(const Settings& settings, const QByteArray& currentFolder,
              const QByteArrayList& lines, UpdateContext& ctx) {
    const QByteArray path = resolvedPath(settings.values.outputPath, currentFolder);
    ctx.reach(path);
    if (const Status saved = fs::saveLines(path, lines); !saved)
        throw AppError(saved.failure().report());
}

UpdateResult runUpdate(const Settings& settings, UpdateState state,
                       const RegionalSettings& regional, UpdateContext& ctx) {
    UpdateResult result;
    const RetentionSettings& rules = settings.retention;
    if (!state.retention && (rules.any() || !rules.complaints.isEmpty())) {
        state.retention = std::make_shared<Retention>();
        for (const QString& complaint : rules.complaints)
            ctx.post(complaint);
    }
    const std::int64_t started = rules.any() ? ctx.clock().nowUtc() : 0;
    bool harvested = false;
    try {
        if (!state.tidied) {
            for (const QByteArray& folder : writtenFolders(settings.iniPath, settings.values)) {
                const QByteArray path = resolvedPath(folder, state.currentFolder);
                ctx.reach(path);
                fs::removeLeftoverTemporaries(path);
            }
            state.tidied = true;
        }
        harvestStreams(settings, settings.streams - 1, state, ctx);
        harvested = true;
        result.pageLines = composePage(settings, state, regional);
        savePage(settings, state.currentFolder, result.pageLines, ctx);
    } catch (const AppError& e) {
        result.error = e.message();
    } catch (const std::exception& e) {
        result.error = QString::fromLocal8Bit(e.what());
    }
    // After the page, so it never waits on this; also when the page could
    // not be saved, as a full disk is one reason for that.
    if (harvested && rules.any()) {
        try {
            state.retention->apply(rules, settings.streams, started, regional, ctx);
        } catch (const std::exception& e) {
            if (!result.error)
                result.error = QString::fromLocal8Bit(e.what());
        }
    }
    result.state = std::move(state);
    return result;
}

} // namespace tq
