#pragma once
// Telling the service manager (systemd) how the service is doing.
#include "platform/result.h"

#include <QByteArray>
#include <cstdio>
#include <optional>

namespace tq::service_manager {

// Whether the process was started with a notification socket.
bool present();

// Sends one notification, e.g. "READY=1" or "STATUS=...". Without a
// notification socket it does nothing and succeeds.
Status notify(const QByteArray& state);

// How often the manager wants to hear WATCHDOG=1, when it watches this
// process at all: WATCHDOG_USEC, for this process (WATCHDOG_PID).
std::optional<int> watchdogIntervalMs();

// Where log lines go: standard error for the journal, or the log file of a
// Windows service (QM57log.txt beside the executable), whose lines carry
// their own date and time.
std::FILE* logStream();
bool linesNeedTime();

} // namespace tq::service_manager
