/*
 * Starts and stops the real programs the end-to-end tests talk to, and gives those tests ports,
 * pictures, fetches and a place for artifacts. A test typically takes a port from freePort, starts
 * a Peer on it and calls waitForPort before the first request. Peer gives its program a process
 * group of its own, and both stop and the destructor rely on that group.
 */
#include "e2e_support.h"
#include "e2e_paths.h"
#include "pictures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <map>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

QString missingTools(const QStringList& programs) {
    QStringList missing;
    for (const QString& p : programs)
        if (QStandardPaths::findExecutable(p).isEmpty() &&
            QStandardPaths::findExecutable(p, {"/usr/sbin", "/sbin"}).isEmpty())
            missing << p;
    return missing.join(QStringLiteral(", "));
}

// Binding to port 0 lets the kernel pick an unused port, which getsockname then reads back. The
// socket is closed before the return, so the port can be bound by a server. 0 means that no port
// was found.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool waitForPort(int port, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // Each try needs a fresh socket: one whose connect has failed cannot be relied on to
        // connect later.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up)
            return true;
        QThread::msleep(50);
    }
    return false;
}

Peer::Peer(const QString& program, const QStringList& args, const QProcessEnvironment& env,
           bool captureStderr)
    : m_process(new QProcess) {
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(captureStderr ? QProcess::SeparateChannels
                                                   : QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // Its own process group, so stop() ends whatever it started too.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    m_process->start(program, args);
    m_process->waitForStarted(10000);
}

Peer::~Peer() {
    stop();
}

void Peer::stop() {
    // Also what makes a second call, such as the destructor's after an explicit stop, do nothing.
    // Without a running process the id is 0, and kill with 0 would signal the test's own group.
    if (m_process->state() == QProcess::NotRunning)
        return;
    // Asked first, so that a server removes what it made (Xvfb its lock
    // and socket in /tmp); killed when it does not end.
    ::kill(-pid_t(m_process->processId()), SIGTERM);
    if (m_process->waitForFinished(5000))
        return;
    ::kill(-pid_t(m_process->processId()), SIGKILL);
    m_process->waitForFinished(10000);
}

void Peer::signalAll(int signal) {
    if (m_process->state() == QProcess::NotRunning)
        return;
    // Parents before children: a stopped parent forks no new ones.
    std::multimap<pid_t, pid_t> children;
    QDirIterator procs(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (procs.hasNext()) {
        QFile stat(procs.next() + QLatin1String("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and ")".
        const QByteArray line = stat.readAll();
        // Splitting after the last ")" puts the state at 0 and the parent at 1. "42 (a b) S 7 ..."
        // leaves "S 7 ...", so 42 is filed under parent 7.
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        bool ok = false;
        const pid_t pid = pid_t(line.left(line.indexOf(' ')).toInt(&ok));
        if (ok && after.size() > 1)
            children.emplace(pid_t(after[1].toInt()), pid);
    }
    std::vector<pid_t> tree{pid_t(m_process->processId())};
    // The list grows while it is walked, which puts every parent ahead of its children. An index
    // is used because push_back may move the elements and end an iterator's validity.
    for (size_t i = 0; i < tree.size(); ++i) {
        const auto [from, to] = children.equal_range(tree[i]);
        for (auto c = from; c != to; ++c)
            tree.push_back(c->second);
    }
    for (const pid_t pid : tree)
        ::kill(pid, signal);
}

bool remountTmpfs(const QByteArray& dir, const QByteArray& options) {
    return ::mount("tmpfs", dir.constData(), "tmpfs", MS_REMOUNT, options.constData()) == 0;
}

QByteArray makeJpeg(const QString& caption, quint32 seed, QSize size) {
    return tq::pictures::cameraJpeg(caption, seed, size);
}

QByteArray fetch(const QString& url, int* status) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"-s", "--max-time", "10", "-w", "\n%{http_code}", url});
    curl.waitForFinished(15000);
    // The -w option puts a newline and the status after the body, so the last newline is the
    // dividing one: "a\nb\n200" gives the body "a\nb" and 200. No output at all, as when curl
    // cannot start, gives status 0 and an empty body.
    QByteArray out = curl.readAllStandardOutput();
    const qsizetype nl = out.lastIndexOf('\n');
    if (status)
        *status = nl >= 0 ? out.mid(nl + 1).toInt() : 0;
    return nl >= 0 ? out.left(nl) : QByteArray();
}

QString artifactPath(const QString& name) {
    QDir().mkpath(QStringLiteral(TQ_ARTIFACTS_DIR));
    return QStringLiteral(TQ_ARTIFACTS_DIR "/") + name;
}

// The first 16 of the 64 hex digits, enough to tell test data apart in a message.
QByteArray sha(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().left(16);
}

} // namespace e2e
