#include "engine/arrival_trigger.h"
#include "core/constants.h"
#include "core/paths.h"
#include "engine/arrival_window.h"
#include "engine/update_runner.h"
#include "platform/arrival_watcher.h"
#include "platform/clock.h"
#include "settings/load_settings.h"
#include "settings/stream_folders.h"

#include <algorithm>
#include <chrono>

namespace tq {

QByteArrayList streamFoldersInUse(const Settings& settings, const QByteArray& currentFolder) {
    QByteArrayList folders;
    for (const QByteArray& folder : streamFolders(settings.values, settings.streams))
        folders << resolvedPath(folder, currentFolder);
    return folders;
}

ArrivalTrigger::ArrivalTrigger(UpdateRunner& runner, const Clock& clock,
                               std::function<void(const QString&)> tell, QObject* parent,
                               WatcherMaker makeWatcher, std::chrono::milliseconds retryPeriod,
                               std::chrono::milliseconds lookAgainSecond)
    : QObject(parent), m_runner(runner), m_clock(clock), m_tell(std::move(tell)),
      m_makeWatcher(std::move(makeWatcher)), m_settings(std::make_unique<Settings>()),
      m_lookAgainSecond(lookAgainSecond) {
    if (!m_makeWatcher)
        m_makeWatcher = [](const QByteArray& pattern) { return makeArrivalWatcher(pattern); };
    m_retry.setInterval(retryPeriod);
    connect(&m_retry, &QTimer::timeout, this, &ArrivalTrigger::startWatcher);
    m_lookAgain.setSingleShot(true);
    m_lookAgain.setTimerType(Qt::PreciseTimer); // not before the picture can be whole
    connect(&m_lookAgain, &QTimer::timeout, this, [this] {
        ++m_lookedAgain;
        m_runner.request();
    });
    connect(&m_runner, &UpdateRunner::finished, this, &ArrivalTrigger::updateFinished);
}

ArrivalTrigger::~ArrivalTrigger() = default;

void ArrivalTrigger::apply(const Settings& settings, const QByteArray& currentFolder) {
    *m_settings = settings;
    m_currentFolder = currentFolder;
    const int seconds = settings.optional.secondsAfterArrival;
    if (seconds < 1) {
        stop();
        return;
    }
    if (seconds != m_seconds || !m_window) {
        m_window = std::make_unique<ArrivalWindow>(std::chrono::seconds(seconds));
        connect(m_window.get(), &ArrivalWindow::due, &m_runner, &UpdateRunner::request);
        m_seconds = seconds;
    }
    if (m_watcher)
        watch();
    else
        startWatcher();
}

void ArrivalTrigger::stop() {
    m_watcher.reset();
    m_window.reset();
    m_seconds = 0;
    m_retry.stop();
    m_lookAgain.stop();
    m_lookedAgain = 0;
    m_startFailure.clear();
}

void ArrivalTrigger::startWatcher() {
    if (m_watcher || m_seconds < 1) {
        m_retry.stop();
        return;
    }
    Result<std::unique_ptr<ArrivalWatcher>> made = m_makeWatcher(kPictureFilter);
    if (!made) {
        // Told once while it lasts (the system may be out of inotify
        // instances for a while), and tried again meanwhile.
        const QString report = made.failure().report();
        if (report != m_startFailure)
            m_tell(report);
        m_startFailure = report;
        if (!m_retry.isActive())
            m_retry.start();
        return;
    }
    m_retry.stop();
    m_watcher = std::move(made).value();
    connect(m_watcher.get(), &ArrivalWatcher::arrived, this, &ArrivalTrigger::noteArrival);
    connect(m_watcher.get(), &ArrivalWatcher::overflowed, this, &ArrivalTrigger::noteArrival);
    connect(m_watcher.get(), &ArrivalWatcher::folderReturned, this, &ArrivalTrigger::noteArrival);
    watch();
    if (!m_startFailure.isEmpty()) {
        m_startFailure.clear();
        m_tell(QStringLiteral("Watching the stream folders for new pictures again"));
        noteArrival(); // pictures may have come unseen meanwhile
    }
}

void ArrivalTrigger::noteArrival() {
    // Lost events and a folder back are news of unknown arrivals too: the
    // update looks at every folder anyway.
    m_lookedAgain = 0;
    if (m_window)
        m_window->noteArrival();
}

void ArrivalTrigger::watch() {
    if (!m_watcher)
        return;
    const Status watched = m_watcher->setFolders(streamFoldersInUse(*m_settings, m_currentFolder));
    // Told once, not after every update while it lasts.
    const QString report = watched ? QString() : watched.failure().report();
    if (!report.isEmpty() && report != m_lastReport)
        m_tell(report);
    m_lastReport = report;
}

void ArrivalTrigger::updateFinished(const UpdateResult& result) {
    m_currentFolder = result.state.currentFolder;
    watch();
    // One update more once a picture left unpublished can be whole (no
    // event tells that). One that stays so, a long upload holding its lock,
    // is looked at less and less often (2, 4 ... 64 s) until news comes.
    const std::optional<UtcTime> at = result.state.lookAgainAt;
    if (m_seconds < 1 || !at) {
        m_lookAgain.stop();
        m_lookedAgain = 0;
        return;
    }
    using std::chrono::nanoseconds;
    const nanoseconds least =
        m_lookedAgain == 0 ? nanoseconds(0)
                           : std::chrono::seconds(std::int64_t(1) << std::min(m_lookedAgain, 6));
    const nanoseconds wait = std::max({*at - m_clock.now(), least, nanoseconds(0)});
    // In the trigger's seconds, rounded up: never before the picture can be whole.
    using namespace std::chrono_literals;
    const nanoseconds scaled = wait * (m_lookAgainSecond / 1ms) / (1s / 1ms);
    m_lookAgain.start(std::chrono::ceil<std::chrono::milliseconds>(scaled));
}

} // namespace tq
