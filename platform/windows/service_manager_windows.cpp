#include "platform/service_manager.h"

namespace tq::service_manager {

// No systemd here: nobody listens.
bool present() {
    return false;
}

Status notify(const QByteArray&) {
    return {};
}

std::optional<int> watchdogIntervalMs() {
    return std::nullopt;
}

} // namespace tq::service_manager
