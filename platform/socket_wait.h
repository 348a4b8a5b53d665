#pragma once
// Waits on a socket a library drives without blocking, for no longer than a
// stop may wait to be seen: the library is asked again when the socket is
// ready or the time is up. `socket` is the system's own handle.
#include <chrono>
#include <cstdint>

namespace tq::net {

void waitForSocket(std::intptr_t socket, bool read, bool write, std::chrono::milliseconds most);

} // namespace tq::net
