#include "loopback_servers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

// Waits without a time limit until `fd` has something to report or the server stops. Stopping
// wins: the result is false even when `fd` is readable too. A hang-up on `fd` counts as readable,
// and the recv that follows finds out about it.
bool Connection::waitReadable(int fd) {
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        return p[1].revents == 0;
    }
}

std::optional<QByteArray> Connection::readLine() {
    for (;;) {
        if (const qsizetype end = m_buffer.indexOf('\n'); end >= 0) {
            QByteArray line = m_buffer.left(end);
            // Whatever came in behind the line stays in m_buffer, such as the first bytes of a
            // request's body.
            m_buffer.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        const QByteArray more = readSome(64 * 1024);
        if (more.isEmpty())
            return std::nullopt;
        m_buffer += more;
    }
}

std::optional<QByteArray> Connection::read(qsizetype n) {
    while (m_buffer.size() < n) {
        const QByteArray more = readSome(64 * 1024);
        if (more.isEmpty())
            return std::nullopt;
        m_buffer += more;
    }
    QByteArray part = m_buffer.left(n);
    m_buffer.remove(0, n);
    return part;
}

QByteArray Connection::readSome(qsizetype most) {
    if (!m_buffer.isEmpty()) {
        QByteArray part = m_buffer.left(most);
        m_buffer.remove(0, part.size());
        return part;
    }
    // From here on an empty result has one meaning for callers, that there is nothing more to
    // come: the server is stopping, the client has closed, or recv failed.
    if (!waitReadable(m_fd))
        return {};
    QByteArray in(most, Qt::Uninitialized);
    const ssize_t n = ::recv(m_fd, in.data(), size_t(most), 0);
    if (n <= 0)
        return {};
    in.truncate(n);
    return in;
}

// True once all bytes are handed to the kernel, which does not mean that the client has read them.
bool Connection::send(const QByteArray& bytes) {
    for (qsizetype at = 0; at < bytes.size();) {
        pollfd p[2] = {{m_fd, POLLOUT, 0}, {m_stop, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (p[1].revents != 0)
            return false;
        // MSG_DONTWAIT keeps a full socket buffer from blocking here, where the stop pipe would go
        // unnoticed; EAGAIN leads back to poll instead. MSG_NOSIGNAL turns a client that has gone
        // into an error, since SIGPIPE would end the whole test process.
        const ssize_t n = ::send(m_fd, bytes.constData() + at, size_t(bytes.size() - at),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            at += n;
    }
    return true;
}

// poll returns 0 only when the time ran out, so true means the full wait has passed and false
// tells a loop to end.
bool Connection::pause(std::chrono::milliseconds wait) {
    pollfd p{m_stop, POLLIN, 0};
    return ::poll(&p, 1, int(wait.count())) == 0;
}

// What the client sends is read and dropped until it closes or the server stops.
void Connection::holdOpen() {
    while (!readSome(64 * 1024).isEmpty()) {
    }
}

// Any failure returns before the thread starts, which leaves m_acceptor not joinable; the
// destructor relies on that. The thread comes last because acceptLoop uses both m_listen and
// m_stop.
LoopbackServer::LoopbackServer(Serve serve) : m_serve(std::move(serve)) {
    if (::pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    // Close-on-exec keeps the descriptors out of programs the test starts meanwhile. A child that
    // inherited one would hold the port or connection open after it is closed here.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return;
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    // The order matters. The byte wakes the acceptor and the connections; the acceptor is joined
    // first, after which nothing adds to m_connections and the loop needs no lock. The descriptors
    // are closed last, as the threads poll them until they end.
    if (m_stop[1] >= 0)
        (void)!::write(m_stop[1], "x", 1);
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread& t : m_connections)
        t.join();
    for (const int fd : {m_listen, m_stop[0], m_stop[1]})
        if (fd >= 0)
            ::close(fd);
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        // After an EINTR both revents are still 0 from the initialiser, so the loop simply polls
        // again.
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents != 0)
            return;
        if ((p[0].revents & POLLIN) == 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const std::lock_guard lock(m_mutex);
        // This thread closes `fd` when the Serve returns, so returning is how a Serve hangs up.
        // Finished threads stay in m_connections until the destructor joins them.
        m_connections.emplace_back([this, fd] {
            Connection c(fd, m_stop[0]);
            m_serve(c);
            ::close(fd);
        });
    }
}

std::optional<HttpRequest> readHttpRequest(Connection& c) {
    const std::optional<QByteArray> first = c.readLine();
    if (!first)
        return std::nullopt;
    const QByteArrayList parts = first->split(' ');
    // Method, target and version are all required; a shorter first line gives std::nullopt, on
    // which the Serve functions here hang up.
    if (parts.size() < 3)
        return std::nullopt;
    HttpRequest r{parts[0], parts[1], {}, {}};
    for (;;) {
        const std::optional<QByteArray> line = c.readLine();
        if (!line)
            return std::nullopt;
        if (line->isEmpty())
            break;
        const qsizetype colon = line->indexOf(':');
        // Names are stored in lower case, so lookups must use lower case too. A repeated header
        // keeps its last value, and a line without a name before the colon is skipped.
        if (colon > 0)
            r.headers[line->left(colon).trimmed().toLower()] = line->mid(colon + 1).trimmed();
    }
    // A client that sent this header may hold its body back until it is told to go on, so the
    // answer has to precede the reading of the body.
    if (r.headers.value("expect").toLower() == "100-continue" &&
        !c.send("HTTP/1.1 100 Continue\r\n\r\n"))
        return std::nullopt;
    // A missing length, or one that is not a number, counts as 0 and no body is read.
    const qsizetype length = r.headers.value("content-length", "0").toLongLong();
    if (length > 0) {
        const std::optional<QByteArray> body = c.read(length);
        if (!body)
            return std::nullopt;
        r.body = *body;
    }
    return r;
}

// `headers` are whole lines without their line ends. The length is sent even for an empty body, so
// that a client on a connection that stays open knows where the answer ends.
QByteArray httpAnswer(int status, const QByteArrayList& headers, const QByteArray& body) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) +
                     " Answer\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const QByteArray& h : headers)
        out += h + "\r\n";
    return out + "\r\n" + body;
}

void Heard::add(const QByteArray& line) {
    const std::lock_guard lock(m_mutex);
    m_lines << line;
}

// Returns a copy made under the lock, so a test can go through it while connections add more.
QByteArrayList Heard::lines() const {
    const std::lock_guard lock(m_mutex);
    return m_lines;
}

LoopbackServer::Serve silentHttp(Heard& heard) {
    return [&heard](Connection& c) {
        if (const std::optional<QByteArray> line = c.readLine())
            heard.add(*line);
        // Returning here would close the connection, which a client sees as an end and not as
        // silence.
        c.holdOpen();
    };
}

LoopbackServer::Serve tricklingHttp(Heard& heard) {
    return [&heard](Connection& c) {
        const std::optional<HttpRequest> r = readHttpRequest(c);
        if (!r)
            return;
        heard.add(r->method + ' ' + r->target);
        // At 500 bytes a second the promised 100000000 bytes would take 200000 seconds, so the
        // client has to give up by itself: the transfer neither stalls nor finishes.
        if (!c.send("HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\n"
                    "Content-Length: 100000000\r\n\r\n<?xml version=\"1.0\"?>"))
            return;
        // 10 bytes every 20 ms: 500 a second, well above a stall.
        while (c.pause(std::chrono::milliseconds(20)) && c.send("          ")) {
        }
    };
}

LoopbackServer::Serve redirectingHttp(int status, Heard& heard) {
    return [status, &heard](Connection& c) {
        while (const std::optional<HttpRequest> r = readHttpRequest(c)) {
            heard.add(r->method + ' ' + r->target);
            // The target is kept behind the prefix, so following the redirect leads to another:
            // "/a" goes to "/elsewhere/a", and that to "/elsewhere/elsewhere/a".
            const QByteArray location =
                "Location: http://" + r->headers.value("host") + "/elsewhere" + r->target;
            if (!c.send(httpAnswer(status, {location, "Content-Type: text/html"},
                                   "<html>moved</html>")))
                return;
        }
    };
}

LoopbackServer::Serve ftpWithoutTls(const QByteArray& authAnswer, Heard& heard) {
    // authAnswer is copied into the function, without a line end, which is added on sending. Every
    // command line is recorded before its answer goes out, so a test can check whether a password
    // was sent after AUTH was refused.
    return [authAnswer, &heard](Connection& c) {
        if (!c.send("220 plain FTP only\r\n"))
            return;
        while (const std::optional<QByteArray> line = c.readLine()) {
            heard.add(*line);
            const QByteArray command = line->left(line->indexOf(' ')).toUpper();
            const QByteArray answer = command == "AUTH"   ? authAnswer
                                      : command == "USER" ? QByteArray("331 Password, please")
                                      : command == "PASS" ? QByteArray("530 Login incorrect")
                                      : command == "QUIT" ? QByteArray("221 Goodbye")
                                                          : QByteArray("502 Not implemented");
            if (!c.send(answer + "\r\n") || command == "QUIT")
                return;
        }
    };
}

namespace {

// The file below `root` a request's path names; std::nullopt for one that
// leaves it.
std::optional<QString> localPath(const QString& root, const QByteArray& target) {
    // Decoding comes before the check, so "%2e%2e" is seen as "..". With the root "/srv",
    // "/a%20b?x" becomes "/srv/a b".
    const QString path = QUrl::fromPercentEncoding(target.split('?').first());
    if (!path.startsWith(u'/') || path.split(u'/').contains(QStringLiteral("..")))
        return std::nullopt;
    return root + path;
}

// The trailing slash of a folder goes first: "/srv/a/b/" gives "/srv/a", where cutting at the last
// slash alone would give "/srv/a/b".
QString parentOf(QString path) {
    if (path.endsWith(u'/'))
        path.chop(1);
    return path.left(path.lastIndexOf(u'/'));
}

QByteArray propfind(const QString& local, const QByteArray& target) {
    QDir dir(local);
    if (!dir.exists())
        return httpAnswer(404);
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">"
                      "<D:response><D:href>" +
                      target + "</D:href></D:response>";
    // Lists the folder itself first, then its direct entries. For the target "/d" an entry "a b"
    // becomes "/d/a%20b", with a "/" behind it when it is a folder. The target is still encoded as
    // it was sent, so only the names need encoding.
    const QByteArray base = target.endsWith('/') ? target : target + '/';
    for (const QFileInfo& i : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        body += "<D:response><D:href>" + base + QUrl::toPercentEncoding(i.fileName()) +
                (i.isDir() ? "/" : "") + "</D:href></D:response>";
    body += "</D:multistatus>\n";
    return httpAnswer(207, {"Content-Type: application/xml; charset=utf-8"}, body);
}

QByteArray davAnswer(const QString& root, const HttpRequest& r) {
    const std::optional<QString> local = localPath(root, r.target);
    if (!local)
        return httpAnswer(400);
    const QFileInfo info(*local);
    // PUT, MKCOL and MOVE answer 409 when the folder above is missing; nothing here makes it for
    // the client.
    const bool parentThere = QFileInfo(parentOf(*local)).isDir();
    if (r.method == "PROPFIND")
        return propfind(*local, r.target);
    if (r.method == "PUT") {
        if (!parentThere)
            return httpAnswer(409);
        if (info.isDir())
            return httpAnswer(405);
        // Must be asked before the open below, which creates the file: it decides between 204 for
        // replaced and 201 for new.
        const bool existed = info.exists();
        QFile f(*local);
        if (!f.open(QIODevice::WriteOnly) || f.write(r.body) != r.body.size())
            return httpAnswer(500);
        return httpAnswer(existed ? 204 : 201);
    }
    if (r.method == "MKCOL") {
        if (info.exists())
            return httpAnswer(405);
        if (!parentThere)
            return httpAnswer(409);
        return httpAnswer(QDir().mkdir(*local) ? 201 : 500);
    }
    if (r.method == "MOVE") {
        QByteArray destination = r.headers.value("destination");
        if (const qsizetype scheme = destination.indexOf("://"); scheme >= 0)
            destination = destination.mid(destination.indexOf('/', scheme + 3));
        const std::optional<QString> to = localPath(root, destination);
        if (!to)
            return httpAnswer(400);
        if (!info.exists())
            return httpAnswer(404);
        const bool existed = QFileInfo::exists(*to);
        // Overwriting is allowed unless the header says "F"; without the header the value counts
        // as "T".
        if (existed && r.headers.value("overwrite", "T").toUpper() == "F")
            return httpAnswer(412);
        if (!QFileInfo(parentOf(*to)).isDir())
            return httpAnswer(409);
        const QByteArray a = QFile::encodeName(*local), b = QFile::encodeName(*to);
        return httpAnswer(std::rename(a.constData(), b.constData()) == 0 ? (existed ? 204 : 201)
                                                                         : 500);
    }
    if (r.method == "DELETE") {
        if (!info.exists())
            return httpAnswer(404);
        const bool gone = info.isDir() ? QDir(*local).removeRecursively() : QFile::remove(*local);
        return httpAnswer(gone ? 204 : 500);
    }
    // Methods not handled above end here, GET among them.
    return httpAnswer(405);
}

} // namespace

LoopbackServer::Serve strictDav(const QString& root) {
    return [root](Connection& c) {
        while (const std::optional<HttpRequest> r = readHttpRequest(c))
            if (!c.send(davAnswer(root, *r)))
                return;
    };
}

// Bytes from the client go to the backend at once in every mode; `mode` governs only the way back.
// It is read again on each round, so a test can change it in the middle of a connection.
LoopbackServer::Serve relayTo(int backendPort, const std::atomic<Relay>& mode) {
    return [backendPort, &mode](Connection& c) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(backendPort));
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(server);
            return;
        }
        QByteArray toClient; // what the server said and the client has not had yet
        auto lastGiven = std::chrono::steady_clock::now();
        for (;;) {
            const Relay now = mode.load();
            const bool trickling = now == Relay::Trickle && !toClient.isEmpty();
            pollfd p[3] = {{c.fd(), POLLIN, 0}, {server, POLLIN, 0}, {c.stopFd(), POLLIN, 0}};
            // The timeout bounds how long a change of mode can go unnoticed, 100 ms while all is
            // quiet. While trickling, 20 ms sets the pace of the next two bytes.
            if (::poll(p, 3, trickling ? 20 : 100) < 0 && errno != EINTR)
                break;
            if (p[2].revents != 0)
                break;
            char buf[64 * 1024];
            if (p[0].revents != 0) {
                const ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
                if (n <= 0 || ::send(server, buf, size_t(n), MSG_NOSIGNAL) != n)
                    break;
            }
            if (p[1].revents != 0) {
                const ssize_t n = ::recv(server, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                // Read in every mode, so the backend can go on sending while the client gets
                // little or nothing. The backlog grows here and goes out in one piece when the
                // mode returns to Pass.
                toClient.append(buf, n);
            }
            // Two bytes every 20 ms while trickling: 100 a second.
            const auto at = std::chrono::steady_clock::now();
            // A mode other than Pass and Trickle gives 0, which holds everything back with the
            // connection still open.
            const qsizetype give =
                now == Relay::Pass ? toClient.size()
                : now == Relay::Trickle && at - lastGiven >= std::chrono::milliseconds(20) ? 2
                                                                                           : 0;
            if (give > 0 && !toClient.isEmpty()) {
                if (!c.send(toClient.left(give)))
                    break;
                // `give` can be 2 with a single byte left, hence the min.
                toClient.remove(0, std::min(give, toClient.size()));
                lastGiven = at;
            }
        }
        ::close(server);
    };
}

} // namespace e2e
