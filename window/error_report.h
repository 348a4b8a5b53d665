#pragma once
#include "core/app_error.h"

#include <QString>
#include <functional>

namespace tq {

class GuiServices;

QString errorReportText(const QString& message);

// Shows the standard error report for `message`; Cancel kills the program.
void showErrorReport(GuiServices& gui, const QString& message);

// Runs an event handler; an error escaping it is shown in the standard error
// report. Returns false when the handler ended with an error.
bool runGuarded(GuiServices& gui, const std::function<void()>& handler);

} // namespace tq
