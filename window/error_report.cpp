/*
 * Turns an exception from an event handler into an error report whose Cancel answer kills the
 * program.
 */
#include "window/error_report.h"
#include "window/gui_services.h"

namespace tq {

QString errorReportText(const QString& message) {
    QString text = message;
    if (!text.endsWith(u'.'))
        text += u'.';
    return text + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\n"
                                 "Press Cancel to kill the program.");
}

bool runGuarded(GuiServices& gui, const std::function<void()>& handler) {
    QString message;
    try {
        handler();
        return true;
    } catch (const AppError& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    }
    // Shown only after the catch block has ended, so no exception is still being handled while the
    // modal box runs its event loop.
    showErrorReport(gui, message);
    return false;
}

void showErrorReport(GuiServices& gui, const QString& message) {
    if (!gui.showErrorReport(errorReportText(message)))
        gui.killProgram();
}

} // namespace tq
