#include "platform/signal_events.h"
#include "platform/windows/service_control.h"

#include <QMetaObject>
#include <QPointer>

#include <mutex>

namespace tq {

namespace {
std::mutex g_mutex;
QPointer<SignalEvents> g_events; // the one that takes the requests

// Runs on a thread of the system's own: the stop is handed to the event loop.
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        windows::deliver(windows::Request::Stop);
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

void windows::deliver(Request request) {
    const std::lock_guard lock(g_mutex);
    if (!g_events)
        return;
    SignalEvents* events = g_events;
    QMetaObject::invokeMethod(
        events,
        [events, request] {
            switch (request) {
            case Request::Update:
                emit events->updateRequested();
                break;
            case Request::Reload:
                emit events->reloadRequested();
                break;
            case Request::Stop:
                emit events->stopRequested();
                break;
            }
        },
        Qt::QueuedConnection);
}

// Windows has no signals: the Service Control Manager's controls (stop,
// parameters changed, 128 for an update) and, in a console, Ctrl+C, Ctrl+Break
// or closing it, which ask for a stop.
struct SignalEvents::Impl {};

SignalEvents::SignalEvents(QObject* parent) : QObject(parent), m(std::make_unique<Impl>()) {
    {
        const std::lock_guard lock(g_mutex);
        g_events = this;
    }
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

SignalEvents::~SignalEvents() {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard lock(g_mutex);
    if (g_events == this)
        g_events = nullptr;
}

} // namespace tq
