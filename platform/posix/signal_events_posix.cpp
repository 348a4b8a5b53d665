/*
 * Turns process signals into Qt signals by way of a pipe. The handler writes one record per signal
 * to the pipe, and a socket notifier wakes the event loop, which reads the records and emits the
 * matching signal. The pipe is shared by the whole process and outlives the object, so a later
 * SignalEvents uses it again.
 */
#include "platform/posix/reload_request.h"
#include "platform/signal_events.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace tq {

namespace {
int g_pipe[2] = {-1, -1};

// What the handler hands the event loop: whole records, as a pipe writes
// and reads up to PIPE_BUF bytes at once.
struct Caught {
    std::int32_t signal;
    std::int32_t waiter; // who waits for the end of the reload, or 0
};

void onSignal(int sig, siginfo_t* info, void*) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    Caught caught{sig, 0};
    // Only a signal queued with a value carries sival_int; a plain kill leaves the waiter 0.
    if (sig == SIGHUP && info && info->si_code == SI_QUEUE &&
        info->si_value.sival_int == posix::kReloadAwaited)
        caught.waiter = std::int32_t(info->si_pid);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &caught, sizeof caught);
    errno = saved;
}
} // namespace

struct SignalEvents::Impl {
    std::unique_ptr<QSocketNotifier> notifier;
};

SignalEvents::SignalEvents(QObject* parent) : QObject(parent), m(std::make_unique<Impl>()) {
    // Nonblocking at both ends: the handler cannot hang on a full pipe, and the read loop ends
    // once it is empty.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m->notifier.get(), &QSocketNotifier::activated, this, [this] {
        Caught buf[8];
        ssize_t n;
        while ((n = ::read(g_pipe[0], buf, sizeof buf)) > 0) {
            // With 8-byte records, 24 bytes read make three passes.
            for (ssize_t i = 0; i < n / ssize_t(sizeof(Caught)); ++i) {
                switch (buf[i].signal) {
                case SIGUSR1:
                    emit updateRequested();
                    break;
                case SIGHUP:
                    if (buf[i].waiter > 0)
                        emit reloadAwaited(buf[i].waiter);
                    emit reloadRequested();
                    break;
                default:
                    emit stopRequested();
                }
            }
        }
    });
    struct sigaction sa {};
    sa.sa_sigaction = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    // Installed last, when the pipe the handler writes to exists.
    for (int sig : {SIGUSR1, SIGHUP, SIGTERM, SIGINT})
        ::sigaction(sig, &sa, nullptr);
}

SignalEvents::~SignalEvents() {
    for (int sig : {SIGUSR1, SIGHUP, SIGTERM, SIGINT})
        ::signal(sig, SIG_DFL);
}

} // namespace tq
