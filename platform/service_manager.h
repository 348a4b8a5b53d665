#pragma once
// Telling the service manager (systemd) how the service is doing.
#include "platform/result.h"

#include <QString>
#include <cstdio>
#include <optional>

namespace tq::service_manager {

// Whether the process was started with a notification socket.
bool present();

// What the service tells its manager, each system in its own terms. Without
// a manager they do nothing and succeed; what a manager has no counterpart
// for is left untold.

// Started and serving.
Status ready();
// Re-reading the settings (a manager that waits on a reload waits for
// reloaded()), and done with it, whether they were taken or not.
Status reloading();
Status reloaded();
// Ending: the last update has returned.
Status stopping();
// One line on how it is doing, shown with the service's state.
Status status(const QString& text);
// Still alive, for a manager that watches (watchdogIntervalMs).
Status watchdog();

// How often the manager wants to hear watchdog(), when it watches this
// process at all: WATCHDOG_USEC, for this process (WATCHDOG_PID).
std::optional<int> watchdogIntervalMs();

// Where log lines go: standard error for the journal, or the log file of a
// Windows service (QM57log.txt beside the executable), whose lines carry
// their own date and time.
std::FILE* logStream();
bool linesNeedTime();

} // namespace tq::service_manager
