#include "engine/arrival_trigger.h"
#include "core/constants.h"
#include "core/paths.h"
#include "engine/update_runner.h"
#include "harvest/arrival_window.h"
#include "platform/arrival_watcher.h"
#include "settings/load_settings.h"

#include <chrono>

namespace tq {

QByteArrayList streamFoldersInUse(const Settings& settings, const QByteArray& currentFolder) {
    QByteArrayList folders;
    for (int i = 0; i < settings.streams && i < kMaxStreams; ++i)
        folders << resolvedPath(settings.values.dataRoot + settings.values.streamFolders[i],
                                currentFolder);
    return folders;
}

ArrivalTrigger::ArrivalTrigger(UpdateRunner& runner, std::function<void(const QString&)> tell,
                               QObject* parent)
    : QObject(parent), m_runner(runner), m_tell(std::move(tell)),
      m_settings(std::make_unique<Settings>()) {
    connect(&m_runner, &UpdateRunner::finished, this,
            [this](const UpdateResult& result) { watch(result.state.currentFolder); });
}

ArrivalTrigger::~ArrivalTrigger() = default;

void ArrivalTrigger::apply(const Settings& settings, const QByteArray& currentFolder) {
    *m_settings = settings;
    const int seconds = settings.optional.secondsAfterArrival;
    if (seconds < 1) {
        stop();
        return;
    }
    if (seconds != m_seconds || !m_window) {
        m_window = std::make_unique<ArrivalWindow>(std::chrono::seconds(seconds));
        connect(m_window.get(), &ArrivalWindow::due, &m_runner, &UpdateRunner::request);
        m_seconds = seconds;
        if (m_watcher) {
            connect(m_watcher.get(), &ArrivalWatcher::arrived, m_window.get(),
                    &ArrivalWindow::noteArrival);
            connect(m_watcher.get(), &ArrivalWatcher::overflowed, m_window.get(),
                    &ArrivalWindow::noteOverflow);
        }
    }
    if (!m_watcher) {
        Result<std::unique_ptr<ArrivalWatcher>> made = makeArrivalWatcher(kPictureFilter);
        if (!made) {
            m_tell(made.failure().report());
            return;
        }
        m_watcher = std::move(made).value();
        connect(m_watcher.get(), &ArrivalWatcher::arrived, m_window.get(),
                &ArrivalWindow::noteArrival);
        connect(m_watcher.get(), &ArrivalWatcher::overflowed, m_window.get(),
                &ArrivalWindow::noteOverflow);
    }
    watch(currentFolder);
}

void ArrivalTrigger::stop() {
    m_watcher.reset();
    m_window.reset();
    m_seconds = 0;
}

void ArrivalTrigger::watch(const QByteArray& currentFolder) {
    if (!m_watcher)
        return;
    const Status watched = m_watcher->setFolders(streamFoldersInUse(*m_settings, currentFolder));
    // Told once, not after every update while it lasts.
    const QString report = watched ? QString() : watched.failure().report();
    if (!report.isEmpty() && report != m_lastReport)
        m_tell(report);
    m_lastReport = report;
}

} // namespace tq
