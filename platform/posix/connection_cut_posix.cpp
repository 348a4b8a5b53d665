#include "platform/connection_cut.h"

#include <sys/socket.h>

namespace tq::net {

void cutConnection(std::intptr_t socket) {
    // Not close(): the descriptor stays the owner's, and a poll on it wakes.
    (void)::shutdown(int(socket), SHUT_RDWR);
}

} // namespace tq::net
