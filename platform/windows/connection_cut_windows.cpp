#include "platform/connection_cut.h"

#include <winsock2.h>

namespace tq::net {

void cutConnection(std::intptr_t socket) {
    // Not closesocket(): the handle stays the owner's, and a wait on it wakes.
    (void)::shutdown(SOCKET(socket), SD_BOTH);
}

} // namespace tq::net
