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

// The usage text's words for --install-service, where the program registers
// itself; empty where the system's packages do it (and the program takes
// neither --install-service nor --remove-service).
QString registrationText();

// How the running service is asked to update, re-read and stop, and where it
// logs: the usage text's lines for --service.
QString controlsText();

// The usage text's words for --reload, where the service manager waits on
// a reload through it (systemd's ExecReload=); empty where the program has
// no --reload.
QString reloadRequestText();

// --reload: asks the service whose process the environment's MAINPID names
// (as systemd sets it for ExecReload=) to read its settings again, and
// returns once it has, or once it is ending.
Status requestReload();

// The service's answer to `waiter`, a process of requestReload().
void answerReload(qint64 waiter);

// Where the settings file is, as the usage text ends: `withWindow` for the
// program that has the window.
QString settingsText(bool withWindow);

// What to do when the settings file is a link to `target`, which is
// missing: the package's way to bring back its settings; empty when the
// link is not the package's.
QString missingLinkedSettingsHint(const QString& target);

// A line for the log after `logged` when it tells of a write the service's
// sandbox refused (under the service manager), saying how to let the
// service write there; empty otherwise.
QString sandboxHint(const QString& logged);

} // namespace tq::service_host
