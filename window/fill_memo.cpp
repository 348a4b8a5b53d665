/*
 * FillMemo composes the page and shows it; SaveMemo writes the kept pageLines, so edits made in
 * the box are not saved.
 */
#include "core/update_context.h"
#include "engine/update.h"
#include "page/compose_page.h"
#include "window/main_window.h"

#include <QPlainTextEdit>

void TQM57f1::FillMemo() {
    pageLines = tq::composePage(settings, state, m_services.regional);
    meBuildTextFile->setPlainText(QString::fromUtf8(pageLines.join('\n')));
}

void TQM57f1::SaveMemo() {
    tq::UpdateContext ctx(m_services.clock, {});
    tq::savePage(settings, state.currentFolder, pageLines, ctx);
}
