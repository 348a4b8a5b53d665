#pragma once
// Real peers for the end-to-end tests: processes that are stopped when they
// go out of scope, free loopback ports, tmpfs mounts, pictures and fetches.
#include "test_support.h"
#include "test_support_posix.h"

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <memory>

namespace e2e {

// Empty when every program is on the PATH, else the missing ones.
QString missingTools(const QStringList& programs);

// In CI a missing tool fails the test; elsewhere the test is skipped.
#define E2E_REQUIRE_TOOLS(...)                                                                     \
    do {                                                                                           \
        const QString missing_ = e2e::missingTools({__VA_ARGS__});                                 \
        if (!missing_.isEmpty()) {                                                                 \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL(qPrintable("not installed: " + missing_));                                   \
            QSKIP(qPrintable("not installed: " + missing_));                                       \
        }                                                                                          \
    } while (0)

#define E2E_REQUIRE_ROOT()                                                                         \
    do {                                                                                           \
        if (::geteuid() != 0) {                                                                    \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL("needs root (mounts)");                                                      \
            QSKIP("needs root (mounts)");                                                          \
        }                                                                                          \
    } while (0)

int freePort();
bool waitForPort(int port, int timeoutMs);

// A process that is stopped, with its children, when the object goes:
// asked to end, then killed when it does not.
class Peer {
  public:
    // Its standard error goes to the test's own unless `captureStderr`.
    Peer(const QString& program, const QStringList& args,
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
         bool captureStderr = false);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    QProcess& process() { return *m_process; }
    bool running() const { return m_process->state() == QProcess::Running; }
    void stop();
    // `signal` to the process and to every process below it, also those that
    // left its group (the sessions of sshd and vsftpd): a server stopped or
    // killed whole.
    void signalAll(int signal);

  private:
    std::unique_ptr<QProcess> m_process;
};

// A JPEG picture of `size` with camera-like noise; `seed` makes it unique.
QByteArray makeJpeg(const QString& caption, quint32 seed, QSize size = {480, 360});

// Runs curl on a loopback URL: the body, and the HTTP status in `status`.
QByteArray fetch(const QString& url, int* status = nullptr);

// A tmpfs mounted over `dir` until the object goes.
using TmpfsMount = tqtest::TmpfsMount;
// The tmpfs on `dir` mounted again with `options` ("size=8m"), files kept.
bool remountTmpfs(const QByteArray& dir, const QByteArray& options);

// Where tests leave screenshots for people to look at.
QString artifactPath(const QString& name);

QByteArray sha(const QByteArray& data);

} // namespace e2e
