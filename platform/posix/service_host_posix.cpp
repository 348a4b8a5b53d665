/*
 * Runs the service function directly and passes its result back. Installing and removing change
 * nothing and fail with a message pointing to the systemd unit and its package; the registration
 * text is empty, and the controls text lists signals in place of a window.
 */
#include "platform/service_host.h"

namespace tq::service_host {

// systemd starts the program as it is; it talks back through service_manager.
int run(const std::function<int()>& service) {
    return service();
}

namespace {
Failure byTheUnit() {
    return Failure{QStringLiteral("On Linux the service is the systemd unit tilequay.service, "
                                  "installed with the tilequay-daemon package"),
                   {}};
}
} // namespace

Status install(const QString&) {
    return byTheUnit();
}

Status remove() {
    return byTheUnit();
}

QString registrationText() {
    return {};
}

QString controlsText() {
    return QStringLiteral("no window: update on the timer, on SIGUSR1 at once; SIGHUP re-reads\n"
                          "               the settings, SIGTERM ends; logs to standard error");
}

} // namespace tq::service_host
