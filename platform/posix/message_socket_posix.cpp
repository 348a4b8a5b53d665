/*
 * Carries one message and one reply line per connection over a Unix stream socket, for both the
 * sending and the listening side. The sender connects, writes its message, shuts down its writing
 * half and waits for the line; that half-close is how the listener knows the message is complete.
 * The listener checks the peer's user, reads to the end, hands the bytes or the failure to the
 * answer callback and writes back what it returns. Both sides share the same poll-driven read and
 * write loops, so a stalled peer ends in ETIMEDOUT.
 */
#include "platform/message_socket.h"
#include "platform/posix/system_error.h"
#include "platform/posix/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tq::ipc {
namespace {

using fs::posix::failure;
using fs::posix::UniqueFd;

// The first descriptor systemd passes (sd_listen_fds(3)).
constexpr int kFirstPassedFd = 3;

// A stream socket, and the address of `path` for it.
struct Endpoint {
    UniqueFd fd;
    sockaddr_un address{};
    const sockaddr* where() const { return reinterpret_cast<const sockaddr*>(&address); }
};
Result<Endpoint> endpointFor(const QByteArray& path) {
    Endpoint e;
    e.address.sun_family = AF_UNIX;
    // The path needs room for its final NUL, which the zeroed address supplies: with a 108-byte
    // sun_path, 107 bytes fit. An empty path would leave a leading zero byte, which Linux takes as
    // an abstract name.
    if (path.isEmpty() || size_t(path.size()) >= sizeof e.address.sun_path)
        return failure(ENAMETOOLONG);
    std::memcpy(e.address.sun_path, path.constData(), size_t(path.size()));
    e.fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!e.fd.valid())
        return failure(errno);
    return e;
}

// Waits for `events` on `fd` at most `timeout`.
Status waitFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, int(timeout.count()));
        if (n > 0)
            return {};
        if (n == 0)
            return failure(ETIMEDOUT);
        if (errno != EINTR)
            return failure(errno);
    }
}

Status writeAll(int fd, const char* data, qsizetype size, std::chrono::milliseconds timeout) {
    // The timeout applies to each wait, not to the whole write. A send may take only part: of
    // 100000 bytes, 65536 may go first and the next round sends the other 34464.
    while (size > 0) {
        if (Status s = waitFor(fd, POLLOUT, timeout); !s)
            return s;
        // A peer that has gone gives EPIPE here instead of a SIGPIPE that would end the process.
        // The descriptor may be a blocking one, so MSG_DONTWAIT keeps the waiting in poll, where
        // it is limited.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return failure(errno);
        }
        data += n;
        size -= n;
    }
    return {};
}

// Until the other side has finished writing, at most `longest` bytes, and
// within `whole` however slowly it trickles.
Result<QByteArray> readAll(int fd, qsizetype longest, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds whole = std::chrono::hours(1)) {
    const auto deadline = std::chrono::steady_clock::now() + whole;
    QByteArray in;
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return failure(ETIMEDOUT);
        // The shorter limit wins: with 5 s allowed per wait but 2 s left of the whole, the wait is
        // 2 s.
        if (Status s = waitFor(fd, POLLIN, std::min(timeout, left)); !s)
            return s.failure();
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return failure(errno);
        }
        // The end of the stream is success, even with nothing received: an empty message comes
        // back as an empty array.
        if (n == 0)
            return in;
        // Checked before appending, so the buffer never grows past the limit. With a limit of 4096
        // and 4000 bytes held, 96 more are accepted and 97 fail.
        if (in.size() + n > longest)
            return Failure{{}, QStringLiteral("the message is longer than %1 bytes").arg(longest)};
        in.append(buf, n);
    }
}

class PosixListener final : public MessageListener {
  public:
    PosixListener(UniqueFd fd, uid_t sender, const Patience& patience)
        : m_fd(std::move(fd)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_sender(sender),
          m_patience(patience) {}

    Status serveNext(qsizetype longest, const Answer& answer) override {
        for (;;) {
            // Woken by close(): the socket may be the service manager's,
            // which outlives this process and must stay as it was.
            pollfd p[2] = {{m_fd.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return failure(errno);
            }
            // Closing wins over a connection already waiting. The eventfd is never read, so it
            // stays readable and later calls are cancelled too.
            if (m_closed || (p[1].revents & POLLIN))
                return failure(ECANCELED);
            const int c = ::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c < 0) {
                // These concern one attempt only, so the listener polls again; other errors end
                // the call.
                if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED)
                    continue;
                return failure(errno);
            }
            const UniqueFd connection(c);
            // Only the service's own user may hand pages over.
            ucred peer{};
            socklen_t size = sizeof peer;
            // The kernel supplies the user id, not the sender. The match is exact: even root is
            // turned away unless it is the chosen sender, and the answer callback is not called.
            if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != m_sender)
                continue;
            // A sender that stops half-way, or trickles, is not waited for longer.
            const QByteArray line =
                answer(readAll(c, longest, m_patience.stalled, m_patience.whole)) + '\n';
            (void)writeAll(c, line.constData(), line.size(), m_patience.stalled);
            // One connection was served, even if reading failed or the reply could not be
            // delivered.
            return {};
        }
    }

    void close() override {
        m_closed = true;
        const std::uint64_t one = 1;
        (void)!::write(m_wake.get(), &one, sizeof one);
    }

  private:
    UniqueFd m_fd;
    UniqueFd m_wake;
    uid_t m_sender;
    Patience m_patience;
    // Atomic because close() may run on another thread while serveNext() is blocked in poll.
    std::atomic<bool> m_closed{false};
};

// The user named, or this process's own.
Result<uid_t> senderUid(const QByteArray& user) {
    if (user.isEmpty())
        return ::geteuid();
    if (const passwd* pw = ::getpwnam(user.constData()))
        return pw->pw_uid;
    return Failure{{}, QStringLiteral("there is no user \"%1\"").arg(QString::fromUtf8(user))};
}

} // namespace

Result<QByteArray> sendMessage(const QByteArray& path, const QByteArray& message,
                               std::chrono::milliseconds timeout) {
    Result<Endpoint> e = endpointFor(path);
    if (!e)
        return e.failure();
    const int fd = e->fd.get();
    if (::connect(fd, e->where(), sizeof e->address) != 0)
        return failure(errno);
    if (Status s = writeAll(fd, message.constData(), message.size(), timeout); !s)
        return s.failure();
    ::shutdown(fd, SHUT_WR);
    Result<QByteArray> line = readAll(fd, 4096, timeout);
    if (!line)
        return line;
    // Drops the newline the listener adds, along with other white space at either end.
    return line->trimmed();
}

Result<std::unique_ptr<MessageListener>> MessageListener::open(const QByteArray& path,
                                                               const QByteArray& senderUser,
                                                               const Patience& patience) {
    const Result<uid_t> sender = senderUid(senderUser);
    if (!sender)
        return sender.failure();
    // Passed by the service manager: the socket it made, with its owner and mode.
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    // The process id must match, so variables inherited from a parent are ignored. Only the first
    // descriptor is used, and `path` then plays no part.
    if (pid && fds && std::atoi(pid) == ::getpid() && std::atoi(fds) >= 1) {
        ::unsetenv("LISTEN_PID");
        ::unsetenv("LISTEN_FDS");
        ::unsetenv("LISTEN_FDNAMES");
        return std::unique_ptr<MessageListener>(
            std::make_unique<PosixListener>(UniqueFd(kFirstPassedFd), *sender, patience));
    }
    Result<Endpoint> e = endpointFor(path);
    if (!e)
        return e.failure();
    (void)::unlink(path.constData()); // one left by a run that ended
    // bind() creates the socket file, so the mask must be set before it: 0777 becomes 0700. The
    // mask belongs to the whole process and is put back at once.
    const mode_t before = ::umask(0077);
    const int bound = ::bind(e->fd.get(), e->where(), sizeof e->address);
    ::umask(before);
    if (bound != 0 || ::listen(e->fd.get(), 8) != 0)
        return failure(errno);
    return std::unique_ptr<MessageListener>(
        std::make_unique<PosixListener>(std::move(std::move(e).value().fd), *sender, patience));
}

} // namespace tq::ipc
