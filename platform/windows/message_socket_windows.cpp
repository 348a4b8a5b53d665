#include "platform/message_socket.h"

#include <windows.h>

namespace tq::ipc {
namespace {

// On Windows the service publishes by itself: it has no second process.
Failure notHere() {
    return Failure{{},
                   QStringLiteral("not on Windows: the service publishes by itself"),
                   Why::System,
                   ERROR_NOT_SUPPORTED};
}

} // namespace

Result<QByteArray> sendMessage(const QByteArray&, const QByteArray&, std::chrono::milliseconds) {
    return notHere();
}

Result<std::unique_ptr<MessageListener>> MessageListener::open(const QByteArray&, const QByteArray&,
                                                               const Patience&) {
    return notHere();
}

} // namespace tq::ipc
