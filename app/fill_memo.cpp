/*
 * Composes the page from the labels and date stamps, then writes it out; FillMemo must run first,
 * because SaveMemo writes whatever pageLines holds.
 */
#include "app/error_report.h"
#include "app/main_window.h"
#include "core/date_texts.h"
#include "page/page_lines.h"
#include "platform/file_system.h"

#include <QPlainTextEdit>

void TQM57f1::FillMemo() {
    tq::PageInput in;
    in.streams = bImagesToProcess;
    in.scratchSubfolder = sSubfolderForScratchCopiesOfImages;
    for (int i = 0; i <= kMaxArr; ++i) {
        in.labels[i] = sImageLabel[i];
        in.stampTexts[i] = tq::defaultDateTimeText(dtDateStamp[i], m_services.regional).toUtf8();
    }
    pageLines = tq::pageLines(in);
    meBuildTextFile->setPlainText(QString::fromUtf8(pageLines.join('\n')));
}

void TQM57f1::SaveMemo() {
    // A failed write leaves here as an AppError, so the caller's update ends with it.
    if (const auto saved = tq::fs::saveLines(sPathAndNameForCreatedHtml, pageLines); !saved)
        throw tq::AppError(saved.failure().report());
}
