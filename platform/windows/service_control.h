#pragma once
// What the Service Control Manager asks of a running service, and what it is
// told back; shared by the service host, the service manager and the
// signal events of the Windows build.
#include <windows.h>

namespace tq::windows {

inline constexpr wchar_t kServiceName[] = L"tilequay";
// The service's log, beside the executable and its settings, for Notepad:
// the event log would want a message DLL of its own.
inline constexpr wchar_t kLogName[] = L"QM57log.txt";
// `sc control tilequay 128` asks for an update now, as SIGUSR1 does.
inline constexpr DWORD kUpdateNowControl = 128;

// Whether this process runs as a service the manager started.
bool underServiceManager();

// Tells the manager the service's state (SERVICE_RUNNING, ...).
void reportState(DWORD state, DWORD exitCode = 0);

enum class Request { Update, Reload, Stop };
// Hands a request to the service's event loop (see SignalEvents).
void deliver(Request request);

} // namespace tq::windows
