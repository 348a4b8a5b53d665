#include "platform/socket_wait.h"

#include <poll.h>

namespace tq::net {

void waitForSocket(std::intptr_t socket, bool read, bool write, std::chrono::milliseconds most) {
    pollfd p{};
    p.fd = int(socket);
    p.events = short((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    // An error or a signal is seen by the caller's next try.
    (void)::poll(&p, 1, int(most.count()));
}

} // namespace tq::net
