/*
 * Keeps the message twice: for what() and, as QString, for message().
 */
#include "core/app_error.h"

namespace tq {

AppError::AppError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

} // namespace tq
