#include "platform/service_host.h"

namespace tq::service_host {

// systemd starts the program as it is; it talks back through service_manager.
int run(const std::function<int()>& service) {
    return service();
}

} // namespace tq::service_host
