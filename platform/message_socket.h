#pragma once
// Whole messages between two processes of one user over a local socket: how
// the service, which has no network, hands each saved page to its publishing
// process. A message is sent whole and answered with one line.
#include "platform/result.h"

#include <QByteArray>
#include <chrono>
#include <functional>
#include <memory>

namespace tq::ipc {

// Sends `message` to the socket at `path`; the receiver's answer line
// ("ok", or why not). Gives up after `timeout` without progress.
Result<QByteArray> sendMessage(const QByteArray& path, const QByteArray& message,
                               std::chrono::milliseconds timeout);

// How long a sender is waited for: for its next byte, and for the whole of
// its message however it trickles. Tests shorten them.
struct Patience {
    std::chrono::milliseconds stalled{std::chrono::seconds(10)};
    std::chrono::milliseconds whole{std::chrono::seconds(60)};
};

class MessageListener {
  public:
    // The socket the service manager passed (socket activation), else one
    // made at `path`. Only the processes of `senderUser` ("": this user's)
    // are heard.
    static Result<std::unique_ptr<MessageListener>>
    open(const QByteArray& path, const QByteArray& senderUser = {}, const Patience& patience = {});
    virtual ~MessageListener() = default;
    // The next whole message of at most `longest` bytes; `answer` gets it
    // and gives the line sent back. Fails once close() was called.
    using Answer = std::function<QByteArray(Result<QByteArray> message)>;
    virtual Status serveNext(qsizetype longest, const Answer& answer) = 0;
    // Ends a serveNext() under way, from any thread.
    virtual void close() = 0;
};

} // namespace tq::ipc
