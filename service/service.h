#pragma once
#include "frontend/command_line.h"
// The program without a window: the same engine, driven by a timer and by
// signals, reporting to the log and to the service manager.
#include "harvest/harvest.h"
#include "platform/regional_settings.h"
#include "platform/result.h"
#include "publish/remote_publishing.h"
#include "service/quiet_file.h"
#include "service/stream_journal.h"
#include "settings/load_settings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <optional>

namespace tq {

class Clock;
class SignalEvents;
class UpdateLoop;
struct UpdateResult;

class Service : public QObject {
    Q_OBJECT
  public:
    Service(const Clock& clock, RegionalSettings regional, QByteArray exeFolder);
    ~Service() override;

    // Loads the settings and starts the first update. Returns the exit
    // status when the service cannot run with these settings.
    std::optional<int> start();

  private:
    void applySettings(Settings settings);
    void reload();
    void lookAtSettingsFile();
    void takeSettings(const Result<QByteArray>& read);
    void finish();
    void updateFinished(const UpdateResult& result);
    void pingWatchdog();
    // The "QM57 --reload" processes that wait for the end of this reload.
    void answerReloadWaiters();
    // Says once how to let the service write where `logged` says it may not.
    void hintAt(const QString& logged);

    const Clock& m_clock;
    RegionalSettings m_regional;
    QByteArray m_exeFolder;
    Settings m_settings;
    UpdateState m_state;
    UpdateLoop* m_loop;
    SignalEvents* m_signals;
    QTimer m_watchdog;
    // A reload reads the settings file until it stayed the same a while.
    QTimer m_reloadLook;
    QuietFile m_reloadFile;
    QList<qint64> m_reloadWaiters;
    QElapsedTimer m_sinceStart;
    quint64 m_stepsAtLastPing{0};
    std::atomic<int> m_warnings{0};
    std::atomic<bool> m_sandboxHinted{false};
    StreamJournal m_journal;
    std::shared_ptr<RemotePublishing> m_publishing; // fed by the updates
};

// The target of the link at `path` when that is missing; empty when `path`
// is no link or its file is there.
QString missingLinkTarget(const QByteArray& path);
// Said when the settings file is such a link.
QString missingLinkText(const QByteArray& link, const QString& target);

// How often the service pings the watchdog of a manager that wants to hear
// from it every `watchdogMs`: twice in that time, but never more than ten
// times a second, whatever the manager asks.
int watchdogPingIntervalMs(int watchdogMs);

// `QM57 --service`: runs until SIGTERM or SIGINT; the process's exit status.
int runService();

// --service under the system's service manager, --install-service,
// --remove-service and --reload (`mode`); the process's exit status.
int runServiceMode(RunMode mode, int argc, char** argv);

} // namespace tq
