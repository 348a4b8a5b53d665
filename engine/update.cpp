#include "engine/update.h"
#include "core/app_error.h"
#include "core/paths.h"
#include "core/update_context.h"
#include "engine/staleness.h"
#if TQ_HISTORY
#include "engine/history_step.h"
#endif
#include "page/compose_page.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "retention/retention.h"
#include "settings/load_settings.h"
#include "settings/written_folders.h"

namespace tq {
namespace {

// Marks the streams whose pictures are older than the limit, telling the
// Messages window when one turns stale or comes back.
void markStaleStreams(const Settings& settings, std::int64_t startUtc, UpdateState& state,
                      UpdateContext& ctx) {
    state.staleMinutes = {};
    if (settings.optional.minutesUntilStale < 1)
        return;
    // Settings read again with another limit start afresh.
    if (!state.staleness ||
        state.staleness->minutesUntilStale() != settings.optional.minutesUntilStale)
        state.staleness = std::make_shared<StalenessTracker>(settings.optional.minutesUntilStale);
    std::array<std::optional<std::int64_t>, kMaxStreams> lastWrites{};
    for (int i = 0; i < kMaxStreams; ++i)
        if (state.lastWrites[size_t(i)])
            lastWrites[size_t(i)] = wholeSecondsOf(*state.lastWrites[size_t(i)]);
    const StalenessTracker::Result stale =
        state.staleness->update(startUtc, settings.streams, lastWrites, settings.values.labels);
    for (const QString& message : stale.messages)
        ctx.post(message);
    state.staleMinutes = stale.staleMinutes;
}

} // namespace

void savePage(const Settings& settings, const QByteArray& currentFolder,
              const QByteArrayList& lines, UpdateContext& ctx) {
    const QByteArray path = resolvedPath(settings.values.outputPath, currentFolder);
    ctx.reach(path);
    if (const Status saved = fs::saveLines(path, lines); !saved)
        throw AppError(saved.failure().report());
}

void tidyWrittenFolders(const Settings& settings, UpdateState& state, UpdateContext& ctx) {
    if (state.tidied)
        return;
    for (const QByteArray& folder : writtenFolders(settings.iniPath, settings.values)) {
        const QByteArray path = resolvedPath(folder, state.currentFolder);
        ctx.reach(path);
        fs::removeLeftoverTemporaries(path);
    }
    state.tidied = true;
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
    // Kept only when asked for: an update without it lists no Older.
    if (!rules.any() && !state.keepOlderIndexes)
        state.olderIndexes.reset();
    else if (!state.olderIndexes)
        state.olderIndexes = std::make_shared<OlderIndexes>();
    const std::int64_t started = ctx.clock().nowUtc();
    bool harvested = false;
    try {
        tidyWrittenFolders(settings, state, ctx);
        state.lookAgainAt.reset(); // this update's own
        harvestStreams(settings, settings.streams - 1, state, ctx);
        markStaleStreams(settings, started, state, ctx);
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
            state.retention->apply(*state.olderIndexes, rules, settings.streams, started, regional,
                                   ctx);
        } catch (const std::exception& e) {
            if (!result.error)
                result.error = QString::fromLocal8Bit(e.what());
        }
    }
    // Kept without the rules: what Older holds once the sweep is done.
    if (harvested && !rules.any() && state.olderIndexes)
        bringUpToDate(*state.olderIndexes, settings.streams);
    // An update that ended early leaves no folder attached for the next.
    if (state.olderIndexes)
        detachAll(*state.olderIndexes);
#if TQ_HISTORY
    // After retention, so that what it deleted leaves the history at once.
    if (harvested) {
        try {
            runHistoryStep(settings, state, regional, ctx);
        } catch (const std::exception& e) {
            if (!result.error)
                result.error = QString::fromLocal8Bit(e.what());
        }
    }
#endif
    result.state = std::move(state);
    return result;
}

} // namespace tq
