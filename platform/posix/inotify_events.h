#pragma once
#include <climits>
#include <sys/inotify.h>
#include <unistd.h>

namespace tq::fs::posix {

// Reads every event queued on the non-blocking inotify descriptor `fd`,
// handing each to `handle`, until none is left.
template <class Handle> void readInotifyEvents(int fd, Handle&& handle) {
    // Aligned for struct inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return; // EAGAIN: drained
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            handle(*e);
        }
        // A read stops early only when the queue is empty, while any event
        // would still have fit: no second read to hear EAGAIN.
        if (size_t(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer)
            return;
    }
}

} // namespace tq::fs::posix
