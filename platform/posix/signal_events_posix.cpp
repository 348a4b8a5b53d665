/*
 * Carries signals from the handler to the event loop through a pipe: onSignal writes the signal
 * number as one byte, and the notifier's slot reads it back and emits the matching Qt signal. The
 * pipe is global because a handler gets no object pointer.
 */
#include "platform/signal_events.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tq {

namespace {
int g_pipe[2] = {-1, -1};

// Calls just write, which is async-signal-safe, and restores errno for the code it interrupted.
// With the pipe full the byte is dropped rather than blocking.
void onSignal(int sig) {
    const int saved = errno;
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

struct SignalEvents::Impl {
    std::unique_ptr<QSocketNotifier> notifier;
};

SignalEvents::SignalEvents(QObject* parent) : QObject(parent), m(std::make_unique<Impl>()) {
    // A later instance reuses the pipe, which the destructor leaves open. If it can't be made, no
    // handler is installed and the signals keep their former effect.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m->notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buf[64];
        ssize_t n;
        // Drains the pipe; being non-blocking, it ends the loop once empty instead of stalling the
        // event loop.
        while ((n = ::read(g_pipe[0], buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                switch (buf[i]) {
                case SIGUSR1:
                    emit updateRequested();
                    break;
                case SIGHUP:
                    emit reloadRequested();
                    break;
                default:
                    emit stopRequested();
                }
            }
        }
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGUSR1, SIGHUP, SIGTERM, SIGINT})
        ::sigaction(sig, &sa, nullptr);
}

SignalEvents::~SignalEvents() {
    for (int sig : {SIGUSR1, SIGHUP, SIGTERM, SIGINT})
        ::signal(sig, SIG_DFL);
}

} // namespace tq
