/*
 * Turns an exception escaping an event handler into a question to the user: runGuarded catches it,
 * errorReportText words it, and a false answer leads to killProgram.
 */
#include "platform/error_report.h"
#include "platform/gui_services.h"

namespace tq {

AppError::AppError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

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
        // AppError is itself a std::exception, so its clause must come first; its stored QString
        // needs no 8-bit decoding.
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    }
    if (!gui.showErrorReport(errorReportText(message)))
        gui.killProgram();
    return false;
}

} // namespace tq
