#pragma once
#include <QString>
#include <functional>
#include <stdexcept>

namespace tq {

class GuiServices;

// An error the program does not handle itself; it ends the handler that
// raised it and reaches the standard error report.
class AppError : public std::runtime_error {
  public:
    explicit AppError(const QString& message);
    QString message() const { return m_message; }

  private:
    QString m_message;
};

QString errorReportText(const QString& message);

// Runs an event handler; an error escaping it is shown in the standard error
// report. Returns false when the handler ended with an error.
bool runGuarded(GuiServices& gui, const std::function<void()>& handler);

} // namespace tq
