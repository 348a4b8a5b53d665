#pragma once
// Ends a connection another thread is blocked on, so that a transfer can be
// stopped at once rather than at its time-out. `socket` is the system's own
// handle of a connected socket; safe to call while another thread uses it.
#include <cstdint>

namespace tq::net {

void cutConnection(std::intptr_t socket);

} // namespace tq::net
