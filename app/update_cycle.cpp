#include "app/error_report.h"
#include "app/main_window.h"
#include "core/numbers.h"
#include "platform/update_timer.h"

#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr std::int32_t kFallbackMinutes = 15;
// The longest interval the timer can run: 2^31 - 1 ms.
constexpr std::int32_t kMaxMinutes = 35791;
} // namespace

void TQM57f1::DoIt() {
    CopyFiles(std::uint8_t(bImagesToProcess - 1));
    FillMemo();
    SaveMemo();
}

void TQM57f1::buDoItClick() {
    DoIt();
}

void TQM57f1::Timer1Timer() {
    buDoIt->setEnabled(false);
    // The button comes back even when the update ends with an error.
    struct Reenable {
        QPushButton* button;
        ~Reenable() { button->setEnabled(true); }
    } reenable{buDoIt};
    DoIt();
}

void TQM57f1::UpdateTimerInterval(std::int32_t iMins) {
    if (iMins < 0 || iMins > kMaxMinutes) {
        // Past these ends minutes * 60000 wraps or exceeds what a timer runs.
        m_services.gui.showMessage(QStringLiteral("Minutes per update must be from 0 to 35791."));
        iMinPerUpdate = iMins = kFallbackMinutes;
        eMinsPerUpdate->setText(QString::number(kFallbackMinutes));
    }
    if (!Timer1->setInterval(std::uint32_t(iMins) * 60u * 1000u))
        throw tq::AppError(QStringLiteral("No timers available"));
}

void TQM57f1::eMinsPerUpdateExit() {
    const auto minutes = tq::parseMinutesText(eMinsPerUpdate->text().toUtf8());
    if (minutes) {
        iMinPerUpdate = *minutes;
    } else {
        m_services.gui.showMessage(QStringLiteral("You may only enter numbers in that edit box."));
        iMinPerUpdate = kFallbackMinutes;
        eMinsPerUpdate->setText(QString::number(kFallbackMinutes));
    }
    UpdateTimerInterval(iMinPerUpdate);
}
