/*
 * Leaves starting and installing to systemd: the service function is simply called, and install
 * and remove fail with a text naming the unit. The working part is a handshake by signals:
 * requestReload queues a marked SIGHUP and waits, and answerReload, called in the service once the
 * settings were read, ends that wait with SIGUSR2. The rest gives texts for the user; the two
 * hints come back empty where they do not apply.
 */
#include "platform/posix/reload_request.h"
#include "platform/service_host.h"
#include "platform/service_manager.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace tq::service_host {

// systemd starts the program as it is; it talks back through service_manager.
int run(const std::function<int()>& service) {
    return service();
}

namespace {
// Text alone, with no system error code, since no system call was tried.
Failure byTheUnit() {
    return Failure{QStringLiteral("On Linux the service is the systemd unit tilequay.service, "
                                  "installed with the tilequay-daemon package"),
                   {}};
}
} // namespace

Status install(const QString&) {
    return byTheUnit();
}

Status remove() {
    return byTheUnit();
}

QString registrationText() {
    return {};
}

QString controlsText() {
    return QStringLiteral("no window: update on the timer, on SIGUSR1 at once; SIGHUP re-reads\n"
                          "the settings, SIGTERM ends; logs to standard error");
}

QString settingsText(bool withWindow) {
    const QString daemon = QStringLiteral("The tilequay-daemon package's service reads\n"
                                          "/usr/lib/tilequay/QM57ini.txt, a link to "
                                          "/etc/tilequay/QM57ini.txt.");
    // Without a window only the place beside the program is named; the fallback under the user's
    // configuration folder is told only to the program with a window.
    if (!withWindow)
        return QStringLiteral("Settings: QM57ini.txt beside the program. ") + daemon;
    return QStringLiteral("Settings: QM57ini.txt beside the program where you may write in its "
                          "folder, else\n$XDG_CONFIG_HOME/tilequay/QM57ini.txt (by default "
                          "~/.config/tilequay/); --service\nreads the one beside the program. ") +
           daemon;
}

QString reloadRequestText() {
    return QStringLiteral("ask the service whose process MAINPID names (as systemd's\n"
                          "ExecReload= has it) to re-read its settings; return once it has");
}

namespace {
// Within systemd's default time for a reload, 90 seconds.
constexpr int kReloadWaitMs = 80000;
} // namespace

Status requestReload() {
    bool ok = false;
    const qint64 pid = qEnvironmentVariable("MAINPID").toLongLong(&ok);
    // The upper bound keeps the cast to a 32-bit pid_t exact: 4294967297 would otherwise become
    // process 1. Zero and negative numbers name no single process.
    if (!ok || pid <= 0 || pid > INT32_MAX)
        return Failure{QStringLiteral("--reload asks the service whose process MAINPID names, "
                                      "as systemd's ExecReload= sets it; MAINPID is not set"),
                       {}};
    // Blocked before the request, so that the answer cannot come unseen.
    sigset_t answer;
    // Left unblocked, SIGUSR2 would end this process by its default action. Blocked, it stays
    // pending until sigtimedwait takes it, even if it comes before the wait starts. It is still
    // blocked when this function returns.
    sigemptyset(&answer);
    sigaddset(&answer, SIGUSR2);
    ::sigprocmask(SIG_BLOCK, &answer, nullptr);
    sigval value{};
    value.sival_int = posix::kReloadAwaited;
    // sigqueue rather than kill, because only it carries the value that marks this SIGHUP as
    // awaited.
    if (::sigqueue(pid_t(pid), SIGHUP, value) != 0)
        return Failure{QStringLiteral("Cannot ask the service (process %1) to re-read its "
                                      "settings")
                           .arg(pid),
                       QString::fromLocal8Bit(std::strerror(errno)), Why::System, errno};
    // One deadline for all rounds of the loop, so that stray signals or interruptions do not
    // lengthen the wait.
    const QDeadlineTimer deadline(kReloadWaitMs);
    for (;;) {
        const qint64 leftMs = deadline.remainingTime();
        // 79500 ms left gives 79 s and 500000000 ns; the remainder keeps the nanoseconds below one
        // second, as the call demands. Once the time is up both are 0, and the call only polls.
        const timespec left{time_t(leftMs / 1000), long(leftMs % 1000) * 1000000};
        siginfo_t info{};
        const int got = ::sigtimedwait(&answer, &info, &left);
        // A SIGUSR2 from another process is taken and ignored, so the service must answer from the
        // very process MAINPID names.
        if (got == SIGUSR2 && info.si_pid == pid_t(pid))
            return {};
        // EAGAIN means the time ran out; an interrupted wait (EINTR) goes round again with what is
        // left.
        if (got < 0 && errno == EAGAIN)
            return Failure{QStringLiteral("The service (process %1) did not say in %2 seconds "
                                          "that it re-read its settings")
                               .arg(pid)
                               .arg(kReloadWaitMs / 1000),
                           {}};
    }
}

// The kernel notes the sender's process number, which requestReload compares. The result is not
// looked at: a waiter already gone changes nothing for the service.
void answerReload(qint64 waiter) {
    ::kill(pid_t(waiter), SIGUSR2);
}

QString missingLinkedSettingsHint(const QString& target) {
    // Compared as plain text: the same file spelled another way gets no hint.
    if (target != QLatin1String("/etc/tilequay/QM57ini.txt"))
        return {};
    return QStringLiteral("It is the tilequay-daemon package's; to have it back as installed: "
                          "apt-get install --reinstall -o Dpkg::Options::=--force-confmiss "
                          "tilequay-daemon");
}

QString sandboxHint(const QString& logged) {
    // The reason's text as this process words it, whatever the locale.
    static const QString readOnly = QString::fromLocal8Bit(std::strerror(EROFS));
    // Both are needed: a service manager that could have set the limit, and the read-only error in
    // the logged text.
    if (!service_manager::present() || !logged.contains(readOnly))
        return {};
    return QStringLiteral("The service may write only in its unit's ReadWritePaths= (as installed, "
                          "/srv/tilequay): to add a folder, run \"systemctl edit tilequay\", "
                          "write the two lines \"[Service]\" and \"ReadWritePaths=/your/folder\", "
                          "then run \"systemctl restart tilequay\".");
}

} // namespace tq::service_host
