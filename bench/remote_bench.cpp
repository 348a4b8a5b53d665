// Publishing to a remote host as the service does it, against nginx's WebDAV
// on 127.0.0.1 (the service runs in this process, updating on arrival):
//   1. latency from a picture's close to the local page showing it, and to
//      the remote page naming it with the remote picture holding its bytes;
//   2. the bytes each update sends (counted by a relay in front of nginx, and
//      as nginx logs them) against the bytes of the files that changed;
//   3. the process's memory while the remote is away and a picture arrives
//      every second.
// Never run as a test; needs nginx with libnginx-mod-http-dav-ext:
//   build-bench/bench/tq-bench-remote [--arrivals N] [--bursts B] [--minutes M]
//                                     [--password] [--remote-there] [--same-name]
// --password puts nginx behind basic authentication; --remote-there keeps the
// remote up while memory is sampled, and --same-name writes each stream's
// pictures there over one name (nothing goes to Older), to compare with.
// Pictures carry distinct last-write times two seconds apart, so that each
// one's stamp on the page tells it from all the others.
#include "core/date_texts.h"
#include "harvest/stamps.h"
#include "pictures.h"
#include "platform/clock.h"
#include "platform/regional_settings.h"
#include "service/service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawnp(), so that nginx runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The ini text in main() names the same number.
constexpr int kStreams = 14;
// Arrivals at one stream are 14 apart in n, so stream 0 gets pool pictures 0, 14, 28, 42, 11 and
// so on. Side::shows() compares bytes, and a repeat would count as shown before it was published.
constexpr int kPool = 45; // coprime with 14: a stream never gets the same picture twice running
// The pause between two rounds of observe(); a latency can read too long by about one round.
constexpr auto kPoll = std::chrono::microseconds(2000);

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void writeFile(const QByteArray& path, const QByteArray& bytes) {
    QFile f(QString::fromUtf8(path));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QByteArray readFile(const QByteArray& path) {
    QFile f(QString::fromUtf8(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A missing file counts as empty, so the log's offset starts at 0 before nginx has made it.
qint64 fileSize(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

// Port 0 leaves the choice to the kernel, as freePort() needs.
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    return a;
}

// Binding to port 0 makes the kernel pick a port, and getsockname() reads back which one. The
// result is 0 when either call fails.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// True when something listens on the port. It serves both to wait for nginx and to confirm that
// the remote refuses connections while it is away.
bool portAnswers(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// nginx serving `work`/dav over WebDAV, every request logged with its sizes.
class Nginx {
  public:
    // The port is picked and the configuration written once, here. A start() after a stop()
    // therefore serves the same folder on the same port, which the relay was told at its
    // construction. `work` must end in a slash.
    Nginx(QByteArray work, bool password) : m_work(std::move(work)), m_port(freePort()) {
        const QByteArray tmp = m_work + "nginx-tmp";
        QDir().mkpath(QString::fromUtf8(tmp));
        QDir().mkpath(QString::fromUtf8(m_work + "dav/site"));
        QByteArray auth;
        if (password) {
            // {PLAIN} is nginx's mark for a password kept as plain text, so no hash has to be
            // made. The user and password must match the credentials file that main() writes.
            writeFile(m_work + "htpasswd", "cam:{PLAIN}s3cret\n");
            auth = "  auth_basic \"cams\";\n  auth_basic_user_file " + m_work + "htpasswd;\n";
        }
        // With the daemon and the master process off, the spawned process is the server itself, so
        // m_pid is the one to signal and wait for. The temporary paths lie under m_work, so nginx
        // needs no system folders to write to. requestsIn() relies on the six fields of the log
        // format and their order. A body size of 0 lifts nginx's limit on uploads.
        writeFile(m_work + "nginx.conf",
                  "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n"
                  "daemon off;\nmaster_process off;\npid " +
                      m_work + "nginx.pid;\nerror_log " + m_work +
                      "nginx-error.log;\nevents {}\nhttp {\n"
                      " log_format sizes '$request_method $uri $status $request_length "
                      "$content_length $bytes_sent';\n access_log " +
                      m_work + "access.log sizes;\n client_body_temp_path " + tmp +
                      ";\n proxy_temp_path " + tmp + ";\n fastcgi_temp_path " + tmp +
                      ";\n uwsgi_temp_path " + tmp + ";\n scgi_temp_path " + tmp +
                      ";\n server {\n  listen 127.0.0.1:" + QByteArray::number(m_port) +
                      ";\n  root " + m_work + "dav;\n" + auth +
                      "  dav_methods PUT DELETE MKCOL COPY MOVE;\n  dav_ext_methods PROPFIND "
                      "OPTIONS;\n  create_full_put_path on;\n  client_max_body_size 0;\n }\n}\n");
    }
    ~Nginx() { stop(); }
    int port() const { return m_port; }
    QByteArray site() const { return m_work + "dav/site/"; }
    QByteArray log() const { return m_work + "access.log"; }

    // Returns once the port answers, or false after 10 s without an answer. In that case m_pid
    // stays set, so the destructor still ends the process.
    bool start() {
        const QByteArray conf = m_work + "nginx.conf", out = m_work + "nginx.out";
        char* args[] = {const_cast<char*>("nginx"),
                        const_cast<char*>("-c"),
                        const_cast<char*>(conf.constData()),
                        const_cast<char*>("-p"),
                        const_cast<char*>(m_work.constData()),
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output and, through the dup2 below, standard error go to one file. It is opened
        // for appending, so a second start keeps what the first one wrote.
        posix_spawn_file_actions_addopen(&actions, 1, out.constData(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = posix_spawnp(&m_pid, "nginx", &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            // A failed spawn leaves the pid unspecified; -1 keeps stop() from signalling some
            // other process.
            m_pid = -1;
            return false;
        }
        const auto begun = Clock::now();
        while (!portAnswers(m_port)) {
            if (since(begun) > 10)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    void stop() {
        // The guard matters beyond the second call: kill() with -1 would signal every process this
        // user may signal.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        // Waiting reaps the child and makes sure it has let go of the port before a later start()
        // binds it again.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

  private:
    QByteArray m_work;
    int m_port;
    pid_t m_pid{-1};
};

// In front of nginx, counting every byte each side sends, read by the other
// or not: what nginx's log cannot see of a body it never read.
class Relay {
  public:
    // The port is picked once, so the address in the service's ini stays right when the relay is
    // closed and opened again. The counters run on across that; callers take differences.
    explicit Relay(int upstream) : m_upstream(upstream), m_port(freePort()) {}
    ~Relay() { close(); }
    int port() const { return m_port; }
    qint64 toServer() const { return m_toServer; }
    qint64 toClient() const { return m_toClient; }

    // Can be called again after close(). False means that the port could not be bound or listened
    // on, and the relay is then as if closed.
    bool open() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // Connections cut by close() can linger in TIME_WAIT, and without SO_REUSEADDR they could
        // keep the same port from being bound again.
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const sockaddr_in a = loopback(m_port);
        if (::bind(m_listen, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 16) != 0) {
            ::close(m_listen);
            m_listen = -1;
            return false;
        }
        // Started after listen(), so the thread's first accept() already has a listening socket.
        m_accepting = std::thread([this] { acceptAll(); });
        return true;
    }
    // Refused from now on; the connections there were are cut.
    void close() {
        // Never opened or already closed, which lets the destructor follow an explicit close().
        if (m_listen < 0)
            return;
        ::shutdown(m_listen, SHUT_RDWR); // wakes the accept
        // Once this thread has ended, nothing adds to m_fds or m_pumps, and both can be walked
        // without a lock.
        m_accepting.join();
        ::close(m_listen);
        m_listen = -1;
        // Shutting down wakes pumps blocked in read() or send() but keeps the descriptors taken.
        // They are closed only after the joins: a number closed earlier could be given to a new
        // file while a pump still uses it.
        for (const int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : m_pumps)
            t.join();
        for (const int fd : m_fds)
            ::close(fd);
        m_pumps.clear();
        m_fds.clear();
    }

  private:
    // Runs in m_accepting until accept() fails, which close() brings about by shutting the
    // listener down. Each client gets a connection of its own to nginx and two pumps, one for each
    // direction.
    void acceptAll() {
        for (;;) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in up = loopback(m_upstream);
            // With nginx not answering, this client is dropped, and the relay goes on accepting
            // others.
            if (::connect(server, reinterpret_cast<const sockaddr*>(&up), sizeof up) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            // Without TCP_NODELAY the relay could hold back small pieces while waiting for
            // acknowledgements, and that delay would be measured as the program's.
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Kept until close(), even when both pumps have ended, so that each descriptor is
            // closed in one place, once.
            m_fds.push_back(client);
            m_fds.push_back(server);
            m_pumps.emplace_back([this, client, server] { pump(client, server, m_toServer); });
            m_pumps.emplace_back([this, client, server] { pump(server, client, m_toClient); });
        }
    }
    // Copies one direction until its sender ends or a side fails. The other direction has a pump
    // of its own and can go on.
    static void pump(int from, int to, std::atomic<qint64>& count) {
        std::vector<char> buffer(65536);
        for (;;) {
            const ssize_t got = ::read(from, buffer.data(), buffer.size());
            // The end of the input is passed on below as a half close: the receiver sees that no
            // more comes, yet can still answer.
            if (got <= 0)
                break;
            // Counted when read, before it is passed on, so bytes that nginx refuses to take are
            // in the sum too.
            count += got;
            // send() may take only a part, so the rest is offered again from `at`. MSG_NOSIGNAL
            // turns a closed receiver into an error return; the SIGPIPE would otherwise end the
            // whole benchmark.
            for (ssize_t at = 0; at < got;) {
                const ssize_t put = ::send(to, buffer.data() + at, size_t(got - at), MSG_NOSIGNAL);
                if (put <= 0) {
                    ::shutdown(from, SHUT_RD);
                    return;
                }
                at += put;
            }
        }
        ::shutdown(to, SHUT_WR);
    }

    int m_upstream;
    int m_port;
    int m_listen{-1};
    std::thread m_accepting;
    // The accepting thread's until close() has joined it.
    std::vector<std::thread> m_pumps;
    std::vector<int> m_fds;
    // Atomic because the pumps of several connections add to them while the bench thread reads
    // them.
    std::atomic<qint64> m_toServer{0}, m_toClient{0};
};

// A file read again only when its inode, size or times changed.
class Look {
  public:
    Look() = default;
    explicit Look(QByteArray path) : m_path(std::move(path)) {}
    // The reference is to the kept bytes and shows new contents after the next call. A missing
    // file gives empty bytes and is forgotten, so it is read afresh when it comes back.
    const QByteArray& bytes() {
        struct stat st {};
        if (::stat(m_path.constData(), &st) != 0) {
            m_bytes.clear();
            m_known = false;
            return m_bytes;
        }
        // A file renamed into place shows by its inode, one rewritten in place by its times. The
        // change time also catches a rewrite whose last-write time was set back to the old value.
        if (!m_known || st.st_ino != m_st.st_ino || st.st_size != m_st.st_size ||
            st.st_mtim.tv_nsec != m_st.st_mtim.tv_nsec ||
            st.st_mtim.tv_sec != m_st.st_mtim.tv_sec ||
            st.st_ctim.tv_nsec != m_st.st_ctim.tv_nsec ||
            st.st_ctim.tv_sec != m_st.st_ctim.tv_sec) {
            // These are the values from before the read. If the file changes during the read, the
            // next stat() differs from them and the file is read again.
            m_st = st;
            m_known = true;
            m_bytes = readFile(m_path);
        }
        return m_bytes;
    }

  private:
    QByteArray m_path;
    QByteArray m_bytes;
    struct stat m_st {};
    bool m_known{false};
};

// The page and the pictures of one side, local or remote.
struct Side {
    // Names count from 01: index 0 is TmpImg01.jpg, index 8 TmpImg09.jpg and index 9 TmpImg10.jpg.
    // The folder must end in a slash.
    Side(const QByteArray& pagePath, const QByteArray& imagesFolder) : page(pagePath) {
        for (int i = 0; i < kStreams; ++i)
            pictures.emplace_back(imagesFolder + "TmpImg" + (i < 9 ? "0" : "") +
                                  QByteArray::number(i + 1) + ".jpg");
    }
    // The page is tested first, and the picture is not looked at until the page has the stamp. The
    // stamp is searched for anywhere on the page, which works because no two awaited pictures
    // share one.
    bool shows(int stream, const QByteArray& body, const QByteArray& stamp) {
        return page.bytes().contains(stamp) && pictures[size_t(stream)].bytes() == body;
    }
    Look page;
    std::vector<Look> pictures;
};

// One written picture and when each side was first seen to have it.
struct Shot {
    int stream;
    // Points into main()'s pool or at its own picture there, so the pool must not grow once shots
    // exist.
    const QByteArray* body;
    QByteArray stamp; // its text on the page; empty: not looked for
    Clock::time_point closed;
    // Seconds since `closed`; empty as long as that side has not shown the picture.
    std::optional<double> local, remote;
};

// Summed over all calls of observe(). Seconds divided by rounds give the real polling step, which
// is the pause plus the time the checks take.
struct Polling {
    long rounds{0};
    double seconds{0};
};

// Until every shot is seen on both sides, or `timeout`.
bool observe(std::vector<Shot>& shots, Side& local, Side& remote, Polling& polling,
             double timeout = 30) {
    // The timeout counts from here, not from each picture's close.
    const auto begun = Clock::now();
    for (;;) {
        bool all = true;
        for (Shot& s : shots) {
            // A side once seen keeps its first time and is not looked at again, even if a later
            // page no longer has the stamp.
            if (!s.local && local.shows(s.stream, *s.body, s.stamp))
                s.local = since(s.closed);
            if (!s.remote && remote.shows(s.stream, *s.body, s.stamp))
                s.remote = since(s.closed);
            all = all && s.local && s.remote;
        }
        ++polling.rounds;
        // On a timeout the missing times stay empty, and Latencies::add() counts such shots as
        // lost.
        if (all || since(begun) > timeout) {
            polling.seconds += since(begun);
            return all;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

// Closed with its last write at `mtime` (UTC seconds) when given.
Clock::time_point writePicture(const QByteArray& path, const QByteArray& body,
                               std::optional<std::int64_t> mtime) {
    // O_TRUNC lets a name be written again in place, which --same-name depends on.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, body.constData(), size_t(body.size())) != body.size())
        std::perror("write");
    // Set after the write, which would move the time, and before the close, so that whoever reacts
    // to the close finds the final time.
    if (mtime) {
        const timespec times[2] = {{*mtime, 0}, {*mtime, 0}};
        ::futimens(fd, times);
    }
    ::close(fd);
    // Taken after the close: latencies leave out the time spent writing.
    return Clock::now();
}

// The second field of statm is the resident set in pages: 12800 pages of 4096 bytes are 50 MB. The
// result is 0 when the file cannot be read.
long residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// The machine's load and how many compilers run on it, for the caveats.
struct Load {
    double worstLoad{0};
    int mostCompilers{0};
    // Keeps the highest values met, so a short peak between two samples goes unseen. The first
    // field of loadavg is the one-minute average.
    void sample() {
        QFile f(QStringLiteral("/proc/loadavg"));
        if (f.open(QIODevice::ReadOnly))
            worstLoad = std::max(worstLoad, f.readAll().split(' ').value(0).toDouble());
        int compilers = 0;
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Entries of /proc that are no process have no comm file, and a process can end after
            // the listing. Both just fail to open and are passed over.
            QFile comm(proc.filePath(pid) + "/comm");
            if (comm.open(QIODevice::ReadOnly)) {
                const QByteArray name = comm.readAll().trimmed();
                if (name == "cc1plus" || name == "cc1" || name == "ld" || name == "collect2")
                    ++compilers;
            }
        }
        mostCompilers = std::max(mostCompilers, compilers);
    }
};

// One line of nginx's access log, its fields in the order of the `sizes` format.
struct Request {
    QByteArray method, uri;
    int status{0};
    qint64 requestLength{0}, contentLength{0}, bytesSent{0};
};

// Reads the part of the log between two byte offsets, taken as file sizes before and after a
// stretch of updates. "PUT /site/index.htm 201 5300 5000 300" becomes a request of 5300 bytes with
// a body of 5000 and an answer of 300.
std::vector<Request> requestsIn(const QByteArray& log, qint64 from, qint64 to) {
    std::vector<Request> out;
    for (const QByteArray& line : log.mid(from, to - from).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // Also drops the empty piece after the last newline.
        if (f.size() != 6)
            continue;
        // nginx logs "-" for a request without a Content-Length.
        out.push_back({f[0], f[1], f[2].toInt(), f[3].toLongLong(),
                       f[4] == "-" ? 0 : f[4].toLongLong(), f[5].toLongLong()});
    }
    return out;
}

// One stretch of updates: what went over the relay and what nginx logged,
// against the bytes of the files that changed.
struct Bytes {
    // `changed` is the yardstick for the others: `bodies` holds stored PUT bodies, `logged`
    // nginx's request lengths, `wire` and `answers` the relay's two counts.
    qint64 changed{0}, bodies{0}, logged{0}, wire{0}, answers{0};
    long requests{0}, updates{0}, refused{0}, pages{0};
    double worstRatio{0};
    // `pictures`: the bytes of the pictures that changed; the page counts
    // once for each time it was stored.
    void add(const std::vector<Request>& rs, qint64 wireHere, qint64 answersHere, qint64 pictures,
             qint64 pageBytes) {
        long pagesHere = 0;
        for (const Request& r : rs) {
            logged += r.requestLength;
            // Only a 2xx answer means that the body was kept. A PUT sent and refused adds to
            // `logged` and `wire` but not to `bodies`, so wasted uploads show as a gap between
            // them.
            const bool stored = r.status >= 200 && r.status < 300;
            if (r.method == "PUT" && stored) {
                bodies += r.contentLength;
                // A stored PUT outside Images counts as the page: /site/index.htm does,
                // /site/Images/TmpImg03.jpg does not.
                if (!r.uri.mid(1).contains("/Images/"))
                    ++pagesHere;
            }
            if (r.status >= 400)
                ++refused;
        }
        // A picture of 300000 bytes and one stored page of 6000 make 306000 changed. With 310000
        // on the wire the ratio is 1.013.
        const qint64 changedHere = pictures + pagesHere * pageBytes;
        changed += changedHere;
        wire += wireHere;
        answers += answersHere;
        pages += pagesHere;
        requests += long(rs.size());
        ++updates;
        // A stretch without changed bytes has no ratio and is left out of the worst one, though
        // its traffic is in the sums.
        if (changedHere > 0)
            worstRatio = std::max(worstRatio, double(wireHere) / double(changedHere));
    }
};

// Least squares, y per x.
double slopeOf(const std::vector<std::pair<double, double>>& points) {
    // For (0, 1), (1, 3), (2, 5) the sums are 3, 9, 5 and 13, so d is 3 * 5 - 9 = 6 and the slope
    // (39 - 27) / 6 = 2.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = double(points.size()), d = n * sxx - sx * sx;
    // d is 0 with no point, with one, or with all at the same x. No line can be fitted then, and
    // the slope is given as 0.
    return d > 0 ? (n * sxy - sx * sy) / d : 0.0;
}

double quantile(const std::vector<double>& sorted, double q) {
    return sorted.empty() ? 0.0
                          : sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

struct Spread {
    double p50{0}, p95{0}, p99{0}, max{0};
    size_t n{0};
};

// Takes its own copy, because it sorts and the caller's order is to stay.
Spread spreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {quantile(v, 0.5), quantile(v, 0.95), quantile(v, 0.99), v.empty() ? 0.0 : v.back(),
            v.size()};
}

void printSpread(const char* what, const Spread& s) {
    std::printf("  %-34s %5zu  p50 %6.3f  p95 %6.3f  p99 %6.3f  max %6.3f s\n", what, s.n, s.p50,
                s.p95, s.p99, s.max);
}

// The three lists grow together and hold only shots seen on both sides. `extra` is the difference
// for each shot, so its p99 need not equal the difference of the two p99s.
struct Latencies {
    std::vector<double> local, remote, extra;
    int lost{0};
    void add(const std::vector<Shot>& shots) {
        for (const Shot& s : shots) {
            // One side missing is enough to be lost; the time of the other side is then left out
            // of the spread too.
            if (!s.local || !s.remote) {
                ++lost;
                continue;
            }
            local.push_back(*s.local);
            remote.push_back(*s.remote);
            extra.push_back(*s.remote - *s.local);
        }
    }
};

struct Options {
    int arrivals{200};
    int bursts{20};
    int minutes{10};
    bool password{false};
    bool remoteThere{false};
    bool sameName{false};
};

// Empty for an unknown option, for a number option that ends the line without its value, and for
// values out of range.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        const bool valued = i + 1 < argc;
        if (a == "--arrivals" && valued)
            o.arrivals = std::atoi(argv[++i]);
        else if (a == "--bursts" && valued)
            o.bursts = std::atoi(argv[++i]);
        else if (a == "--minutes" && valued)
            o.minutes = std::atoi(argv[++i]);
        else if (a == "--password")
            o.password = true;
        else if (a == "--remote-there")
            o.remoteThere = true;
        else if (a == "--same-name")
            o.sameName = true;
        else
            return std::nullopt;
    }
    // atoi() gives 0 for text that is no number, so such a value is refused for arrivals and
    // minutes but means no bursts. At least one minute is needed because the memory part indexes
    // its last minute as minutes - 1.
    if (o.arrivals < 1 || o.bursts < 0 || o.minutes < 1)
        return std::nullopt;
    return o;
}

} // namespace

// The main thread runs the service and its event loop, while a second thread writes pictures,
// watches both sides and samples memory. The report is printed after that thread has ended.
// Returns 2 for wrong arguments and 1 when something does not start or the first page never gets
// through.
int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s [--arrivals N] [--bursts B] [--minutes M] [--password] "
                     "[--remote-there] [--same-name]\n",
                     argv[0]);
        return 2;
    }
    const Options& o = *options;
    // The service publishes from this process, not through a process of its own.
    qunsetenv("TILEQUAY_PUBLISH_SOCKET");
    // The pictures are drawn with a font: a display, an invisible one will do.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt reads the platform setting while this is constructed, so it has to be in the environment
    // before.
    QGuiApplication app(argc, argv);

    const QSize size = tq::pictures::sizeForBytes(300 * 1024);
    std::vector<QByteArray> pool;
    qint64 poolBytes = 0;
    // Drawn before anything is timed. Shots keep pointers to these elements, so the pool is
    // complete from here on.
    for (int k = 0; k < kPool; ++k) {
        pool.push_back(
            tq::pictures::cameraJpeg(QStringLiteral("picture %1").arg(k), quint32(k), size));
        poolBytes += pool.back().size();
    }

    // Like none the remote has had.
    const QByteArray comeback =
        tq::pictures::cameraJpeg(QStringLiteral("back"), quint32(kPool), size);

    // Declared before nginx and the relay and so destroyed after them: the folder goes away when
    // nothing writes to it any more.
    QTemporaryDir tmp;
    const QByteArray d = tmp.path().toUtf8() + "/";
    Nginx nginx(d + "remote/", o.password);
    QByteArray ini =
        "[Misc]\r\nHow many images=14\r\nMinutes Per Update=0\r\nSeconds after a "
        "picture arrives=1\r\n[Destinations]\r\nFull drive path and name for output "
        "file=" +
        d + "web/index.htm\r\n[Source Paths And Image Labels]\r\nRoot for source data=" + d +
        "s/\r\n";
    // Folders count from 1 while the streams in this program count from 0; pathFor() adds the
    // difference.
    for (int i = 1; i <= kStreams; ++i) {
        QDir().mkpath(QString::fromUtf8(d + "s/cam" + QByteArray::number(i) + "/Older"));
        ini += "Path  " + QByteArray::number(i) + "=cam" + QByteArray::number(i) + "/\r\n";
    }
    // The service is given the relay's port, not nginx's, so all it sends passes the counters.
    Relay relay(nginx.port());
    ini += "[Remote]\r\nPublish to=http://127.0.0.1:" + QByteArray::number(relay.port()) +
           "/site/\r\n";
    if (o.password) {
        writeFile(d + "credentials", "user=cam\npassword=s3cret\n");
        ::chmod((d + "credentials").constData(), 0600);
        ini += "Credentials file=" + d + "credentials\r\n";
    }
    QDir().mkpath(QString::fromUtf8(d + "web/Images"));
    writeFile(d + "QM57ini.txt", ini);
    if (!nginx.start() || !relay.open()) {
        std::fprintf(stderr, "nginx or the relay did not start (see %snginx-error.log)\n",
                     (d + "remote/").constData());
        return 1;
    }

    tq::SystemClock clock;
    const tq::RegionalSettings regional = tq::RegionalSettings::system();
    // Last writes two seconds apart (the stamps' step), all in the past.
    const int shotsInAll = kStreams + o.arrivals + o.bursts * kStreams;
    // With 200 arrivals and 20 bursts there are 494 shots, so the first write lies 1588 s back and
    // the last 602 s back, or a second more after rounding. Clearing the lowest bit starts on an
    // even second, and steps of two then give each picture a stamp of its own.
    const std::int64_t firstWrite = (clock.nowUtc() - 2 * shotsInAll - 600) & ~std::int64_t(1);
    // Counts on through all parts of the run: it picks the pool picture, names the file and, up to
    // the end of the bursts, sets the last-write time.
    int n = 0; // pictures written so far
    // Must give exactly the text the page uses, since it is searched for byte by byte. Hence the
    // program's own functions and the same regional settings as the service.
    const auto stampOf = [&](std::int64_t mtime) {
        return tq::defaultDateTimeText(
                   tq::stampFromFileTime(mtime, clock.utcOffsetAt(clock.nowUtc())), regional)
            .toUtf8();
    };
    const auto pathFor = [&](int stream, const char* prefix, int k) {
        return d + "s/cam" + QByteArray::number(stream + 1) + "/" + prefix + QByteArray::number(k) +
               ".jpg";
    };
    // Every stream has a picture before the service starts.
    std::vector<Shot> seeds;
    // In this loop n is also the stream, so the seeds fill streams 0 to 13, and the arrivals go on
    // from n = 14 at stream 0 again.
    for (; n < kStreams; ++n) {
        const std::int64_t mtime = firstWrite + 2 * n;
        seeds.push_back({n,
                         &pool[size_t(n)],
                         stampOf(mtime),
                         writePicture(pathFor(n, "p", n), pool[size_t(n)], mtime),
                         {},
                         {}});
    }

    tq::Service service(clock, regional, d);
    if (service.start())
        return 1;

    Side local(d + "web/index.htm", d + "web/Images/");
    // Read straight from nginx's folder on disk, not over HTTP, so the polling adds nothing to the
    // relay's counts or to the log.
    Side remote(nginx.site() + "index.htm", nginx.site() + "Images/");
    // From here to exitStatus the bench thread fills in the results. The main thread reads them
    // only after bench->wait(), so they need no lock.
    Latencies spaced, burst;
    Bytes spacedBytes, burstBytes;
    Polling polling;
    Load latencyLoad, memoryLoad;
    bool seeded = false;
    struct Sample {
        double minute;
        long rss;
    };
    std::vector<Sample> rss;
    long beforeAway = 0;
    int awayWritten = 0, awayShown = 0;
    std::optional<double> recovery;
    bool remoteRefused = false;
    int exitStatus = 0;

    // observe() blocks, and the service needs the main thread's event loop to run, so the
    // measuring has a thread of its own.
    QThread* bench = QThread::create([&] {
        latencyLoad.sample();
        // The first publishing gets 60 s instead of the usual 30; nothing after it would mean
        // anything without it.
        seeded = observe(seeds, local, remote, polling, 60);
        if (!seeded) {
            std::fprintf(stderr, "the first page never reached the remote\n");
            exitStatus = 1;
            // Queued, so that quit() runs in the application's thread, and also works if this
            // comes before exec() has begun.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        // Requests that follow the first page can finish here, so they are not charged to the
        // first arrival.
        QThread::msleep(300);
        // 1. One picture at a time, each seen on both sides before the next.
        struct Stretch {
            qint64 from, to, wireFrom, wireTo, answersFrom, answersTo, pictures, page;
        };
        // Only offsets and counters are kept during the measuring. The log is read and split after
        // the last burst, so that work does not disturb the latencies.
        std::vector<Stretch> spacedLog, burstLog;
        for (int a = 0; a < o.arrivals; ++a, ++n) {
            const int stream = n % kStreams;
            const QByteArray& body = pool[size_t(n % kPool)];
            const std::int64_t mtime = firstWrite + 2 * n;
            // Taken before the picture is written, so that the update's first request already
            // falls inside the stretch.
            const qint64 from = fileSize(nginx.log()), wireFrom = relay.toServer(),
                         answersFrom = relay.toClient();
            std::vector<Shot> shot{{stream,
                                    &body,
                                    stampOf(mtime),
                                    writePicture(pathFor(stream, "p", n), body, mtime),
                                    {},
                                    {}}};
            // A miss is reported and counted as lost, and the run goes on with the next picture.
            if (!observe(shot, local, remote, polling))
                std::fprintf(stderr, "picture %d not seen on both sides in 30 s\n", n);
            spaced.add(shot);
            const qint64 page = remote.page.bytes().size();
            // The gaps run through 150, 190, 230, 270 and 310 ms. They also let requests that come
            // after the page was seen be logged before the stretch is closed below.
            QThread::msleep(150 + 40 * (a % 5)); // uneven gaps, as cameras give
            spacedLog.push_back({from, fileSize(nginx.log()), wireFrom, relay.toServer(),
                                 answersFrom, relay.toClient(), body.size(), page});
            if (a % 10 == 0)
                latencyLoad.sample();
        }
        // 2. Every stream at once.
        for (int b = 0; b < o.bursts; ++b) {
            const qint64 from = fileSize(nginx.log()), wireFrom = relay.toServer(),
                         answersFrom = relay.toClient();
            std::vector<Shot> shots;
            qint64 pictures = 0;
            // The streams go in order here, whatever n is. The pictures are written one right
            // after the other, and each latency counts from its own close.
            for (int i = 0; i < kStreams; ++i, ++n) {
                const QByteArray& body = pool[size_t(n % kPool)];
                const std::int64_t mtime = firstWrite + 2 * n;
                shots.push_back({i,
                                 &body,
                                 stampOf(mtime),
                                 writePicture(pathFor(i, "p", n), body, mtime),
                                 {},
                                 {}});
                pictures += body.size();
            }
            if (!observe(shots, local, remote, polling))
                std::fprintf(stderr, "burst %d not seen on both sides in 30 s\n", b);
            burst.add(shots);
            const qint64 page = remote.page.bytes().size();
            QThread::msleep(300 + 40 * (b % 5));
            burstLog.push_back({from, fileSize(nginx.log()), wireFrom, relay.toServer(),
                                answersFrom, relay.toClient(), pictures, page});
            latencyLoad.sample();
        }
        const QByteArray log = readFile(nginx.log());
        for (const Stretch& s : spacedLog)
            spacedBytes.add(requestsIn(log, s.from, s.to), s.wireTo - s.wireFrom,
                            s.answersTo - s.answersFrom, s.pictures, s.page);
        for (const Stretch& s : burstLog)
            burstBytes.add(requestsIn(log, s.from, s.to), s.wireTo - s.wireFrom,
                           s.answersTo - s.answersFrom, s.pictures, s.page);

        // Taken with the remote still there, as the level to compare the later samples with.
        beforeAway = residentBytes();
        // 3. The remote away, a picture a second; what is published here is
        // still looked for.
        if (!o.remoteThere) {
            // The relay goes first: from then on the service finds its configured port refusing,
            // and nginx can stop behind it.
            relay.close();
            nginx.stop();
        }
        // Tested with a real connection; the report states what was found, not what was meant.
        remoteRefused = !portAnswers(relay.port());
        QThread::sleep(2);
        const auto begun = Clock::now();
        std::vector<Shot> recent;
        for (int s = 0; s < o.minutes * 60; ++s, ++n) {
            // Every tenth second, so six samples fall into each minute; the grouping in the report
            // relies on that.
            if (s % 10 == 0) {
                rss.push_back({since(begun) / 60, residentBytes()});
                memoryLoad.sample();
            }
            const int stream = n % kStreams;
            const QByteArray& body = pool[size_t(n % kPool)];
            // Without a given time the last write is the present. The stamp is left empty because
            // this part compares the local picture alone, not the page.
            recent.push_back({stream,
                              &body,
                              {},
                              writePicture(pathFor(stream, "m", o.sameName ? 0 : n), body, {}),
                              {},
                              {}});
            ++awayWritten;
            // Counted from the start and not from the previous picture, so a slow round does not
            // shift the ones after it.
            const auto next = begun + std::chrono::seconds(s + 1);
            while (Clock::now() < next) {
                for (Shot& shot : recent)
                    if (!shot.local && since(shot.closed) < 3 &&
                        local.pictures[size_t(shot.stream)].bytes() == *shot.body) {
                        shot.local = since(shot.closed);
                        ++awayShown;
                    }
                // Shots leave once shown or 3 s old. The list stays a few entries long and does
                // not itself add to the memory being measured.
                std::erase_if(
                    recent, [](const Shot& shot) { return shot.local || since(shot.closed) >= 3; });
                QThread::msleep(20);
            }
        }
        // The closing sample makes 6 * minutes + 1 of them.
        rss.push_back({since(begun) / 60, residentBytes()});
        memoryLoad.sample();
        // The last pictures get their 3 s too.
        while (!recent.empty()) {
            for (Shot& shot : recent)
                if (!shot.local && local.pictures[size_t(shot.stream)].bytes() == *shot.body) {
                    shot.local = since(shot.closed);
                    ++awayShown;
                }
            std::erase_if(recent,
                          [](const Shot& shot) { return shot.local || since(shot.closed) >= 3; });
            QThread::msleep(20);
        }

        // The remote back: how long until the newest picture is there.
        if (o.remoteThere || (nginx.start() && relay.open())) {
            const int stream = n % kStreams;
            const QByteArray& body = comeback;
            // The pictures of the memory part were last written at the time they came, so this one
            // needs the present time to be the newest.
            const std::int64_t mtime = clock.nowUtc();
            const QByteArray stamp = stampOf(mtime);
            const auto closed = writePicture(pathFor(stream, "m", n), body, mtime);
            // Longer than the others' 30 s, because the service may be waiting up to a minute
            // before its next try.
            while (since(closed) < 120) {
                if (remote.shows(stream, body, stamp)) {
                    recovery = since(closed);
                    break;
                }
                QThread::msleep(5);
            }
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    bench->start();
    app.exec();
    // The results are complete, and may be read here, only when the thread has ended.
    bench->wait();
    delete bench;
    if (!seeded)
        return exitStatus;

    std::printf("\nRemote publishing, WebDAV (nginx on 127.0.0.1:%d%s), %d streams, "
                "pictures of %lld bytes on average, updates on arrival (1 s window)\n",
                relay.port(), o.password ? ", basic authentication" : "", kStreams,
                poolBytes / kPool);
    std::printf("polled every %.2f ms on average (files re-read only when their inode, size or "
                "times change)\n\n",
                1000 * polling.seconds / double(std::max(1L, polling.rounds)));
    std::printf("1. latency from a picture's close (count, seconds)\n");
    // Kept for the goal below and the closing table; the other spreads are printed once.
    const Spread spacedLocal = spreadOf(spaced.local), spacedRemote = spreadOf(spaced.remote);
    printSpread("one at a time, local page", spacedLocal);
    printSpread("one at a time, remote page+picture", spacedRemote);
    printSpread("one at a time, remote minus local", spreadOf(spaced.extra));
    if (o.bursts > 0) {
        printSpread("14 at once, local page", spreadOf(burst.local));
        printSpread("14 at once, remote page+picture", spreadOf(burst.remote));
        printSpread("14 at once, remote minus local", spreadOf(burst.extra));
    }
    std::printf("  not seen on both sides in 30 s: %d\n", spaced.lost + burst.lost);
    std::printf("  remote p99 %.3f s <= local p99 %.3f s + 0.3 s: %s\n", spacedRemote.p99,
                spacedLocal.p99, spacedRemote.p99 <= spacedLocal.p99 + 0.3 ? "yes" : "NO");
    std::printf(
        "\n2. bytes sent: \"wire\" is every byte the program sent over TCP (counted by "
        "a relay in front of nginx: request lines, headers, bodies, read or not); \"logged\" "
        "is nginx's $request_length; \"bodies\" the bodies of the PUTs stored\n");
    const auto printBytes = [](const char* what, const Bytes& b) {
        // The minimum of 1 avoids a division by zero when nothing was counted as changed.
        const auto ratio = [&](qint64 x) {
            return double(x) / double(std::max<qint64>(1, b.changed));
        };
        std::printf("  %s: %ld updates, %.1f requests each (%ld answered 4xx/5xx), %ld pages\n",
                    what, b.updates, double(b.requests) / double(std::max(1L, b.updates)),
                    b.refused, b.pages);
        std::printf("    changed %lld; wire %lld (%.4f, worst update %.4f); logged %lld (%.4f); "
                    "bodies %lld (%.4f); answers %lld\n",
                    b.changed, b.wire, ratio(b.wire), b.worstRatio, b.logged, ratio(b.logged),
                    b.bodies, ratio(b.bodies), b.answers);
    };
    printBytes("one at a time", spacedBytes);
    if (o.bursts > 0)
        printBytes("14 at once", burstBytes);
    std::printf("  goal: on the wire <= changed x 1.05: %s\n",
                double(spacedBytes.wire) <= 1.05 * double(spacedBytes.changed) ? "yes" : "NO");

    std::printf("\n3. memory with the remote %s (port %s), a picture a second, %d min\n",
                o.remoteThere ? "THERE" : "away", remoteRefused ? "refused" : "answering",
                o.minutes);
    // There is at least one sample: the memory loop takes one in its first second, and parse()
    // refuses less than a minute.
    long first = rss.front().rss, last = rss.back().rss, most = 0, least = first;
    // The trends leave out the first minute: the first failures, and the
    // first sets held while the remote is away, are made there.
    std::vector<std::pair<double, double>> all, settled, floors, ceilings;
    for (size_t k = 0; k < rss.size(); ++k) {
        const Sample& s = rss[k];
        most = std::max(most, s.rss);
        least = std::min(least, s.rss);
        all.push_back({s.minute, double(s.rss)});
        // The first six samples, taken at 0 to 50 s, are the first minute.
        if (k >= 6)
            settled.push_back({s.minute, double(s.rss)});
        // The samples of each minute; the last one goes with the minute before.
        const size_t minute = std::min(k / 6, size_t(o.minutes) - 1);
        // The index rises by at most one from sample to sample, so a new minute is just the next
        // element. Its point sits at the middle of the minute, as 0.5 for the first.
        if (floors.size() <= minute) {
            floors.push_back({double(minute) + 0.5, double(s.rss)});
            ceilings.push_back({double(minute) + 0.5, double(s.rss)});
        }
        floors[minute].second = std::min(floors[minute].second, double(s.rss));
        ceilings[minute].second = std::max(ceilings[minute].second, double(s.rss));
    }
    // Works on a copy, because the full lists are printed further down. After a run of one or two
    // minutes too few points are left for a line, and slopeOf() gives 0.
    const auto afterFirst = [](std::vector<std::pair<double, double>> v) {
        if (!v.empty())
            v.erase(v.begin());
        return v;
    };
    // All in bytes per minute, divided by 1024 when printed. Lowest and highest values are fitted
    // apart because a rising floor points to memory that is kept, while a rising ceiling alone can
    // be higher peaks.
    const double slope = slopeOf(all), settledSlope = slopeOf(settled),
                 floorSlope = slopeOf(afterFirst(floors)),
                 ceilingSlope = slopeOf(afterFirst(ceilings));
    std::printf("  RSS (/proc/self/statm, every 10 s, %zu samples): first %.2f MB, last %.2f MB, "
                "min %.2f MB, max %.2f MB; slope %+.1f KB/min over all samples; after the "
                "first minute %+.1f KB/min over the samples, %+.1f KB/min over each minute's "
                "lowest, %+.1f KB/min over each minute's highest\n",
                rss.size(), double(first) / 1048576, double(last) / 1048576,
                double(least) / 1048576, double(most) / 1048576, slope / 1024, settledSlope / 1024,
                floorSlope / 1024, ceilingSlope / 1024);
    std::printf("  RSS before the remote went away %.2f MB; every sample (MB):",
                double(beforeAway) / 1048576);
    // Twelve to a row, so one row is two minutes.
    for (size_t k = 0; k < rss.size(); ++k)
        std::printf("%s %.2f", k % 12 == 0 ? "\n   " : "", double(rss[k].rss) / 1048576);
    std::printf("\n  each minute's lowest and highest (MB):");
    for (size_t k = 0; k < floors.size(); ++k)
        std::printf("%s %.2f-%.2f", k % 6 == 0 ? "\n   " : "", floors[k].second / 1048576,
                    ceilings[k].second / 1048576);
    std::printf("\n");
    std::printf("  pictures shown on the local page within 3 s: %d of %d\n", awayShown,
                awayWritten);
    if (recovery)
        std::printf("  remote back: the newest picture and its page there %.3f s after its "
                    "close (at the next retry: they back off to one a minute)\n",
                    *recovery);
    else
        std::printf("  remote back: the newest picture NOT there within 120 s\n");
    std::printf("\nload: 1-min load average up to %.2f during 1-2 and %.2f during 3; compilers "
                "seen running at the samples: up to %d and %d\n",
                latencyLoad.worstLoad, memoryLoad.worstLoad, latencyLoad.mostCompilers,
                memoryLoad.mostCompilers);

    // Repeats the main figures beside their aims. The remote p99 has no fixed aim: it may be 0.3 s
    // above the local p99 of the same run.
    std::printf("\n%-44s %12s %12s\n", "", "measured", "aim");
    std::printf("%-44s %10.3f s %12s\n", "local p99, one at a time", spacedLocal.p99, "");
    std::printf("%-44s %10.3f s %10.3f s\n", "remote p99, one at a time", spacedRemote.p99,
                spacedLocal.p99 + 0.3);
    std::printf("%-44s %12.4f %12s\n", "bytes on the wire / changed, one at a time",
                double(spacedBytes.wire) / double(std::max<qint64>(1, spacedBytes.changed)),
                "<= 1.05");
    if (o.bursts > 0)
        std::printf("%-44s %12.4f %12s\n", "bytes on the wire / changed, 14 at once",
                    double(burstBytes.wire) / double(std::max<qint64>(1, burstBytes.changed)),
                    "<= 1.05");
    std::printf("%-44s %+9.1f KB/min %12s\n", "RSS slope, all samples", slope / 1024, "~0");
    std::printf("%-44s %+9.1f KB/min %12s\n", "RSS slope after the first minute",
                settledSlope / 1024, "~0");
    std::printf("%-44s %+9.1f KB/min %12s\n", "same, each minute's lowest", floorSlope / 1024,
                "~0");
    std::printf("%-44s %9.2f MB %12s\n", "RSS last - first", double(last - first) / 1048576, "~0");
    // Missed aims show in the text only; a run that got this far returns 0.
    return exitStatus;
}
