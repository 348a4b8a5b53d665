#include "core/date_texts.h"
#include "core/numbers.h"
#include "core/update_context.h"
#include "engine/update_loop.h"
#include "window/error_report.h"
#include "window/main_window.h"
#include "window/messages_window.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

void TQM57f1::DoIt() {
    loop->request();
}

void TQM57f1::buDoItClick() {
    DoIt();
}

void TQM57f1::updateFinished(const tq::UpdateResult& result) {
    state = result.state;
    if (!result.pageLines.isEmpty()) {
        pageLines = result.pageLines;
        meBuildTextFile->setPlainText(QString::fromUtf8(pageLines.join('\n')));
    }
    // Reports come one at a time: ticks go on updating while one waits for
    // OK, and the ones that fail meanwhile are not stacked on top of it.
    if (!result.error || m_reportOpen || loop->isStopping())
        return;
    m_reportOpen = true;
    tq::showErrorReport(m_services.gui, *result.error);
    m_reportOpen = false;
}

void TQM57f1::postFromUpdate(const QString& sMsg) {
    const TDateTime now = tq::dateTimeFromLocalSeconds(m_services.clock.nowLocal());
    const QString line = tq::messageLine(now, sMsg, m_services.regional);
    QMetaObject::invokeMethod(
        this,
        [this, line] {
            if (m_messages)
                m_messages->insertLineAtTop(line);
        },
        Qt::QueuedConnection);
}

void TQM57f1::UpdateTimerInterval(std::int32_t iMins) {
    // Out of range, the loop says so and takes the default, which the box shows.
    const std::int32_t taken = loop->setMinutes(iMins);
    if (taken != iMins) {
        settings.values.minutes = taken;
        eMinsPerUpdate->setText(QString::number(taken));
    }
}

void TQM57f1::eMinsPerUpdateExit() {
    const auto minutes = tq::parseMinutesText(eMinsPerUpdate->text().toUtf8());
    if (minutes) {
        settings.values.minutes = *minutes;
    } else {
        m_services.gui.showMessage(QStringLiteral("You may only enter numbers in that edit box."));
        settings.values.minutes = tq::defaultMinutes();
        eMinsPerUpdate->setText(QString::number(settings.values.minutes));
    }
    UpdateTimerInterval(settings.values.minutes);
}
