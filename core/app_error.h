#pragma once
#include <QString>
#include <stdexcept>

namespace tq {

// An error the program does not handle itself; it ends the handler that
// raised it and reaches the standard error report.
class AppError : public std::runtime_error {
  public:
    explicit AppError(const QString& message);
    QString message() const { return m_message; }

  private:
    QString m_message;
};

} // namespace tq
