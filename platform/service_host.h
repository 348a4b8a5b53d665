#pragma once
// Running as a service, the way the system runs services.
#include <functional>

namespace tq::service_host {

// Runs `service`, the service's own event loop, under the system's service
// manager and gives the process's exit status.
int run(const std::function<int()>& service);

} // namespace tq::service_host
