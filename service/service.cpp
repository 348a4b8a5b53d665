#include "service/service.h"
#include "core/app_error.h"
#include "core/constants.h"
#include "core/date_texts.h"
#include "core/paths.h"
#include "core/update_context.h"
#include "engine/update_loop.h"
#include "frontend/command_line.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/instance_lock.h"
#include "platform/service_host.h"
#include "platform/service_manager.h"
#include "platform/signal_events.h"
#include "service/log.h"
#include "service/publishing_process.h"
#include "service/settings_reread.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace tq {

namespace {
// Exit status for settings the service cannot run with: systemd's unit
// does not restart on it (RestartPreventExitStatus=2).
constexpr int kBadSettings = 2;

void logNotices(const Settings& s) {
    for (const Notice& n : s.notices)
        log::warning(n.text);
}

// "an update every 5 minutes", "an update every minute".
QString everyMinutesText(int minutes) {
    return minutes == 1 ? QStringLiteral("an update every minute")
                        : QStringLiteral("an update every %1 minutes").arg(minutes);
}

// An update's context whose lines go through the journal's filter, which
// needs to know the stream each is about. Only its warnings count as such.
class JournalContext final : public UpdateContext {
  public:
    JournalContext(const Clock& clock, StreamJournal& journal, std::atomic<int>& warnings,
                   std::function<void(const QString&)> hint)
        : UpdateContext(
              clock,
              [this, &journal, &warnings, hint](const QString& msg) {
                  ++warnings;
                  if (journal.admit(stream(), msg)) {
                      log::warning(msg);
                      hint(msg);
                  }
              },
              [this, &journal](const QString& msg) {
                  if (journal.admit(stream(), msg))
                      log::notice(msg);
              }) {}
};
} // namespace

Service::Service(const Clock& clock, RegionalSettings regional, QByteArray exeFolder)
    : m_clock(clock), m_regional(std::move(regional)), m_exeFolder(std::move(exeFolder)),
      m_signals(new SignalEvents(this)) {
    const auto warn = [](const QString& msg) { log::warning(msg); };
    m_loop = new UpdateLoop(
        [this] {
            // As a systemd service, the publishing process reaches the remote.
            RemotePublishing::follow(
                m_publishing, m_settings.remote, [](const QString& msg) { log::warning(msg); },
                publishSocketPath());
            return [settings = m_settings, state = m_state, regional = m_regional,
                    publishing = m_publishing](UpdateContext& ctx) {
                UpdateResult result = runUpdate(settings, state, regional, ctx);
                if (publishing)
                    publishing->afterUpdate(settings, result);
                return result;
            };
        },
        [this] {
            return std::make_unique<JournalContext>(m_clock, m_journal, m_warnings,
                                                    [this](const QString& msg) { hintAt(msg); });
        },
        m_clock, warn, warn, this);
    connect(m_loop, &UpdateLoop::finished, this, &Service::updateFinished);
    connect(m_loop, &UpdateLoop::stopped, this, &Service::finish);
    connect(m_signals, &SignalEvents::updateRequested, m_loop, &UpdateLoop::request);
    connect(m_signals, &SignalEvents::reloadAwaited, this,
            [this](qint64 waiter) { m_reloadWaiters.append(waiter); });
    connect(m_signals, &SignalEvents::reloadRequested, this, &Service::reload);
    connect(m_signals, &SignalEvents::stopRequested, m_loop, &UpdateLoop::stop);
    connect(&m_watchdog, &QTimer::timeout, this, &Service::pingWatchdog);
    m_reloadLook.setInterval(kReloadLookMs);
    connect(&m_reloadLook, &QTimer::timeout, this, &Service::lookAtSettingsFile);
    m_sinceStart.start();
}

// The loop is deleted by hand because QObject deletes its children only after the members are
// gone, and an update's context refers to m_journal and m_warnings.
Service::~Service() {
    delete m_loop;        // a running update posts to this object
    m_publishing.reset(); // cut short where it waits on the remote
}

std::optional<int> Service::start() {
    // A link whose file has gone would be taken for no settings at all, and
    // the template written over the link.
    if (const QString missing = missingLinkTarget(m_exeFolder + kIniFileName); !missing.isEmpty()) {
        log::error(missingLinkText(m_exeFolder + kIniFileName, missing));
        if (const QString hint = service_host::missingLinkedSettingsHint(missing); !hint.isEmpty())
            log::error(hint);
        return kBadSettings;
    }
    Settings s;
    try {
        s = loadSettings(m_exeFolder, m_clock, m_regional);
    } catch (const AppError& e) {
        log::error(e.message());
        return kBadSettings;
    }
    logNotices(s);
    if (!s.hadIniFileAlready) {
        log::error(QStringLiteral("There was no settings file: a template was written to \"%1\". "
                                  "Edit it, then start the service again.")
                       .arg(QString::fromUtf8(s.iniPath)));
        return kBadSettings;
    }
    if (s.terminate) {
        log::error(QStringLiteral("The output path \"%1\" in \"%2\" names no folder.")
                       .arg(QString::fromUtf8(s.values.outputPath), QString::fromUtf8(s.iniPath)));
        return kBadSettings;
    }
    m_state.currentFolder = startFolder();
    applySettings(std::move(s));
    if (const auto ms = service_manager::watchdogIntervalMs()) {
        m_watchdog.start(watchdogPingIntervalMs(*ms));
        pingWatchdog();
    }
    m_loop->request();
    if (const Status sent = service_manager::ready(); !sent)
        log::warning(sent.failure().report());
    log::notice(QStringLiteral("Started: %1 streams, %2")
                    .arg(m_settings.streams)
                    .arg(everyMinutesText(m_settings.values.minutes)));
    return std::nullopt;
}

void Service::applySettings(Settings settings) {
    // The loop returns the interval it took, and that one is stored: the log lines then show what
    // is in force, even where it differs from the file.
    settings.values.minutes = m_loop->setMinutes(settings.values.minutes);
    m_settings = std::move(settings);
    m_loop->start(m_settings, m_state.currentFolder);
}

void Service::reload() {
    if (m_loop->isStopping()) {
        answerReloadWaiters();
        return;
    }
    if (!m_reloadLook.isActive())
        (void)service_manager::reloading();
    // A second request starts the quiet time anew.
    m_reloadFile = QuietFile();
    m_reloadLook.start();
    lookAtSettingsFile();
}

void Service::lookAtSettingsFile() {
    if (m_loop->isStopping()) {
        m_reloadLook.stop();
        answerReloadWaiters();
        return;
    }
    const Result<QByteArray> now = fs::readWholeFile(m_settings.iniPath);
    if (!m_reloadFile.look(m_sinceStart.elapsed(),
                           now ? std::optional<QByteArray>(*now) : std::nullopt))
        return;
    m_reloadLook.stop();
    takeSettings(now);
    (void)service_manager::reloaded();
    answerReloadWaiters();
}

void Service::answerReloadWaiters() {
    for (const qint64 waiter : std::as_const(m_reloadWaiters))
        service_host::answerReload(waiter);
    m_reloadWaiters.clear();
}

void Service::takeSettings(const Result<QByteArray>& read) {
    Reread reread = rereadSettings(m_settings.iniPath, read);
    for (const QString& refusal : reread.refusals)
        log::error(refusal);
    if (!reread.settings)
        return;
    Settings s = std::move(*reread.settings);
    logNotices(s);
    const Settings before = m_settings;
    applySettings(std::move(s));
    log::notice(QStringLiteral("Settings re-read: %1 streams, %2")
                    .arg(m_settings.streams)
                    .arg(everyMinutesText(m_settings.values.minutes)));
    for (const QString& change : settingsChanges(before, m_settings))
        log::notice(QStringLiteral("Settings re-read: ") + change);
    m_loop->request();
}

void Service::finish() {
    answerReloadWaiters();
    (void)service_manager::stopping();
    log::notice(QStringLiteral("Stopped"));
    QCoreApplication::quit();
}

void Service::updateFinished(const UpdateResult& result) {
    m_state = result.state;
    for (const QString& line : m_journal.updateEnded(m_state, m_settings.streams))
        log::notice(line);
    if (result.error) {
        log::error(*result.error);
        hintAt(*result.error);
    }
    const TDateTime now = dateTimeFromLocalSeconds(m_clock.nowLocal());
    const QString status =
        QStringLiteral("Last update %1: %2 streams, %3 warnings%4")
            .arg(defaultDateTimeText(now, m_regional))
            .arg(m_settings.streams)
            .arg(m_warnings.exchange(0))
            .arg(result.error ? QStringLiteral(", the page was not saved") : QString());
    (void)service_manager::status(status);
}

void Service::hintAt(const QString& logged) {
    const QString hint = service_host::sandboxHint(logged);
    if (!hint.isEmpty() && !m_sandboxHinted.exchange(true))
        log::notice(hint);
}

QString missingLinkTarget(const QByteArray& path) {
    const QFileInfo link(QFile::decodeName(path));
    if (!link.isSymLink() || link.exists())
        return {};
    return link.symLinkTarget();
}

QString missingLinkText(const QByteArray& link, const QString& target) {
    return QStringLiteral("The settings file \"%1\" is missing: \"%2\" is a link to it.")
        .arg(target, QString::fromUtf8(link));
}

void Service::pingWatchdog() {
    // A hung update stops the pings, so the manager restarts the service.
    if (const UpdateContext* running = m_loop->runner().running()) {
        // At 40 steps in the last ping and still 40 now, no ping goes out; at 41 the update is
        // alive and the ping is sent.
        const quint64 steps = running->steps();
        if (steps == m_stepsAtLastPing)
            return;
        m_stepsAtLastPing = steps;
    } else {
        // Step counts belong to one update. A count left from the last one could happen to equal
        // that of the next, which would then look hung.
        m_stepsAtLastPing = 0;
    }
    (void)service_manager::watchdog();
}

// 30000 gives 15000, while 150 gives 100, as its half, 75, is below the shortest interval.
int watchdogPingIntervalMs(int watchdogMs) {
    // A tiny WATCHDOG_USEC must not turn the service into a busy loop.
    constexpr int kShortestMs = 100;
    return std::max(kShortestMs, watchdogMs / 2);
}

// Needs a QCoreApplication, for the program's path and the event loop. The lock is declared before
// the service, so it is released only after the service is destroyed. The status is 1 when another
// copy holds the lock, 2 for unusable settings, otherwise that of the event loop.
int runService() {
    SystemClock clock;
    const QByteArray exe = QCoreApplication::applicationFilePath().toUtf8();
    const QByteArray folder = exe.left(exe.lastIndexOf('/') + 1);
    const InstanceLock lock(folder + kIniFileName);
    if (lock.heldElsewhere()) {
        log::error(anotherCopyText(QString::fromUtf8(folder + kIniFileName)));
        return 1;
    }
    Service service(clock, RegionalSettings::system(), folder);
    if (const auto status = service.start())
        return *status;
    return QCoreApplication::exec();
}

int runServiceMode(RunMode mode, int argc, char** argv) {
    if (mode == RunMode::Reload) {
        if (const Status done = service_host::requestReload(); !done) {
            std::fprintf(stderr, "QM57: %s\n", qPrintable(done.failure().report()));
            return 1;
        }
        return 0;
    }
    if (mode == RunMode::Service)
        return service_host::run([&] {
            // No display needed: the service never loads the GUI.
            QCoreApplication app(argc, argv);
            return runService();
        });
    QCoreApplication app(argc, argv);
    const Status done = mode == RunMode::InstallService
                            ? service_host::install(QCoreApplication::applicationFilePath())
                            : service_host::remove();
    if (!done) {
        std::fprintf(stderr, "QM57: %s\n", qPrintable(done.failure().report()));
        return 1;
    }
    std::printf("%s\n", mode == RunMode::InstallService
                            ? "The service tilequay is registered; it starts with --service."
                            : "The service tilequay is removed.");
    return 0;
}

} // namespace tq
