#pragma once
// Running as a service, the way the system runs services.
#include "platform/result.h"

#include <QString>
#include <functional>

namespace tq::service_host {

// Runs `service`, the service's own event loop, under the system's service
// manager and gives the process's exit status. Started by hand, the service
// runs in the console.
int run(const std::function<int()>& service);

// Registers `executable` as the system's service "tilequay", started with
// --service (--install-service), or removes it (--remove-service).
Status install(const QString& executable);
Status remove();

// The usage text's lines for --install-service and --remove-service, where
// the program registers itself; empty where the system's packages do it.
QString registrationText();

// How the running service is asked to update, re-read and stop, and where it
// logs: lines of the usage text, indented as its option list.
QString controlsText();

} // namespace tq::service_host
