/*
 * Binds a non-blocking datagram socket and gathers its messages in a list that tests read or count
 * by prefix. A notifier drains it whenever the event loop runs; without a running loop, drain()
 * must be called directly.
 */
#include "notify_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tqtest {

NotifySocket::NotifySocket(const QByteArray& path) : m_path(path) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
    m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
}

NotifySocket::~NotifySocket() {
    // The notifier goes first, since it watches the descriptor closed next.
    m_notifier.reset();
    ::close(m_fd);
    ::unlink(m_path.constData());
}

void NotifySocket::drain() {
    char buf[4096];
    ssize_t n;
    // Once the queue is empty, recv returns -1 instead of blocking, which ends the loop.
    while ((n = ::recv(m_fd, buf, sizeof buf, 0)) > 0)
        received << QByteArray(buf, n);
}

int NotifySocket::count(const QByteArray& prefix) const {
    int n = 0;
    for (const QByteArray& r : received)
        n += r.startsWith(prefix);
    return n;
}

} // namespace tqtest
