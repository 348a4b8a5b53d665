#include "platform/signal_events.h"

#include <QMetaObject>
#include <QPointer>

#include <mutex>
#include <windows.h>

namespace tq {

namespace {
std::mutex g_mutex;
QPointer<SignalEvents> g_events; // the one that takes the console's events

// Runs on a thread of the system's own: the stop is handed to the event loop.
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        const std::lock_guard lock(g_mutex);
        if (!g_events)
            return FALSE;
        QMetaObject::invokeMethod(g_events, &SignalEvents::stopRequested, Qt::QueuedConnection);
        return TRUE;
    }
    default:
        return FALSE;
    }
}
} // namespace

// Windows has no signals to ask for an update or a re-read; a console's
// Ctrl+C, Ctrl+Break or closing asks for a stop.
struct SignalEvents::Impl {};

SignalEvents::SignalEvents(QObject* parent) : QObject(parent), m(std::make_unique<Impl>()) {
    const std::lock_guard lock(g_mutex);
    g_events = this;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

SignalEvents::~SignalEvents() {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard lock(g_mutex);
    if (g_events == this)
        g_events = nullptr;
}

} // namespace tq
