/*
 * Sends the service's state to systemd as datagrams on a Unix socket, and works out from the
 * environment how often a watchdog ping is due. Each state function builds its text and hands it
 * to notify(), which opens, uses and closes a socket per call, so no connection is kept between
 * them. Failures come back as a Status with the errno value.
 */
#include "platform/service_manager.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tq::service_manager {

bool present() {
    return !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
}

namespace {
// One sd_notify datagram, e.g. "READY=1".
Status notify(const QByteArray& state) {
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    if (path.isEmpty())
        return {};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path that fills sun_path is refused too, so a zero byte always follows the copied name.
    if (path.size() >= qsizetype(sizeof addr.sun_path) || (path[0] != '/' && path[0] != '@'))
        return Failure{QStringLiteral("NOTIFY_SOCKET"), QStringLiteral("unusable address"),
                       Why::System, EINVAL};
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (path[0] == '@')
        addr.sun_path[0] = '\0'; // an abstract socket
    // Counts the name's own bytes alone: in an abstract name trailing zeros are significant and
    // would address another socket.
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failure{QStringLiteral("NOTIFY_SOCKET"),
                       QString::fromLocal8Bit(std::strerror(errno)), Why::System, errno};
    const ssize_t sent = ::sendto(fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&addr), len);
    // Taken before close(), which may change errno.
    const int err = errno;
    ::close(fd);
    if (sent < 0)
        return Failure{QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(std::strerror(err)),
                       Why::System, err};
    return {};
}
} // namespace

Status ready() {
    return notify("READY=1");
}

Status reloading() {
    // systemd tells this reload from an earlier one by the time it began.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345678.
    const qint64 usec = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    return notify("RELOADING=1\nMONOTONIC_USEC=" + QByteArray::number(usec));
}

Status reloaded() {
    return notify("READY=1");
}

Status stopping() {
    return notify("STOPPING=1");
}

Status status(const QString& text) {
    return notify("STATUS=" + text.toUtf8());
}

Status watchdog() {
    return notify("WATCHDOG=1");
}

std::optional<int> watchdogIntervalMs() {
    bool ok = false;
    const qlonglong usec = qEnvironmentVariable("WATCHDOG_USEC").toLongLong(&ok);
    if (!ok || usec <= 0)
        return std::nullopt;
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    // Children inherit the environment, so another process's pid here means the watch is not for
    // this one; without a pid the interval is taken.
    if (!pid.isEmpty() && pid.toLongLong() != qlonglong(::getpid()))
        return std::nullopt;
    // 30000000 becomes 30000 ms; larger results are capped to fit an int.
    return int(std::min<qlonglong>(usec / 1000, INT32_MAX));
}

std::FILE* logStream() {
    return stderr;
}

bool linesNeedTime() {
    return false;
}

} // namespace tq::service_manager
