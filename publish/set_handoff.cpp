/*
 * Sends each set to the publishing process over a socket instead of to the remote: deliver encodes
 * it, waits for the answer and makes anything but "ok" a failure.
 */
#include "publish/set_handoff.h"
#include "platform/message_socket.h"
#include "publish/set_message.h"

namespace tq {
namespace {

// The publishing process takes a set at once, whatever the remote does.
constexpr std::chrono::milliseconds kPatience{15000};

} // namespace

SetHandoff::SetHandoff(QString where, QByteArray socketPath, Tell tell, Backoff backoff,
                       Pause pause)
    : SetWorker(std::move(where), std::move(tell), std::move(backoff), std::move(pause)),
      m_socket(std::move(socketPath)) {
    // Started only once m_socket is set, as deliver, which is virtual, reads it.
    start();
}

SetHandoff::~SetHandoff() {
    // Stopped here, while m_socket and this class's deliver still exist.
    stop();
}

Status SetHandoff::deliver(const PublishSet& set) {
    const QString socket = QString::fromUtf8(m_socket);
    const Result<QByteArray> answer = ipc::sendMessage(m_socket, encodeSet(set), kPatience);
    if (!answer)
        return Failure{{},
                       QStringLiteral("the publishing process does not answer on \"%1\" (%2)")
                           .arg(socket, answer.failure().reason)};
    if (*answer != "ok")
        return Failure{{},
                       QStringLiteral("the publishing process refused the page: %1")
                           .arg(QString::fromUtf8(*answer))};
    return {};
}

} // namespace tq
