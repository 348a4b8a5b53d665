#include "platform/socket_wait.h"

#include <winsock2.h>

namespace tq::net {

void waitForSocket(std::intptr_t socket, bool read, bool write, std::chrono::milliseconds most) {
    WSAPOLLFD p{};
    p.fd = SOCKET(socket);
    p.events = short((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0));
    // An error is seen by the caller's next try.
    (void)::WSAPoll(&p, 1, int(most.count()));
}

} // namespace tq::net
