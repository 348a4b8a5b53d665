/*
 * Gathers the settings, the update's stamps and stale marks and the regional date format into a
 * PageInput, from which pageLines writes the page.
 */
#include "page/compose_page.h"
#include "core/date_texts.h"
#include "page/page_lines.h"
#include "settings/load_settings.h"

namespace tq {

QByteArrayList composePage(const Settings& settings, const UpdateState& state,
                           const RegionalSettings& regional) {
    PageInput in;
    in.streams = settings.streams;
    in.scratchSubfolder = settings.values.scratchSubfolder;
    in.staleMinutes = state.staleMinutes;
    in.reloadSeconds = settings.optional.secondsBetweenReloads;
    // replace edits in place, hence the copy. No separator is added before the page name, so the
    // folder has to end in one.
    if (settings.history.on())
        in.historyLink = QByteArray(settings.history.folder).replace('\\', '/') + kHistoryIndexPage;
    for (int i = 0; i < kMaxStreams; ++i) {
        in.labels[i] = settings.values.labels[i];
        in.stampTexts[i] = defaultDateTimeText(state.stamps[i], regional).toUtf8();
    }
    return pageLines(in);
}

} // namespace tq
