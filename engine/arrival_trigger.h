#pragma once
// Starts an update shortly after a picture arrives in a stream folder in
// use, so the page need not wait for the timer (which goes on as a backstop).
#include "platform/result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace tq {

class ArrivalWatcher;
class ArrivalWindow;
class Clock;
class UpdateRunner;
struct Settings;
struct UpdateResult;

// The stream folders in use, resolved from `currentFolder`; index i is stream i.
QByteArrayList streamFoldersInUse(const Settings& settings, const QByteArray& currentFolder);

class ArrivalTrigger : public QObject {
    Q_OBJECT
  public:
    // Makes the watcher for names matching `pattern`.
    using WatcherMaker =
        std::function<Result<std::unique_ptr<ArrivalWatcher>>(const QByteArray& pattern)>;

    // `tell` reports what keeps arrivals from being watched (the timer
    // still runs), and that they are watched again. `clock` is the one the
    // updates run on. A watcher that cannot be made (the system's unless
    // `makeWatcher` is given) is tried again every `retryPeriod`. The waits
    // before a look again count in `lookAgainSecond` (tests shorten it).
    ArrivalTrigger(UpdateRunner& runner, const Clock& clock,
                   std::function<void(const QString&)> tell, QObject* parent = nullptr,
                   WatcherMaker makeWatcher = {},
                   std::chrono::milliseconds retryPeriod = std::chrono::minutes(1),
                   std::chrono::milliseconds lookAgainSecond = std::chrono::seconds(1));
    ~ArrivalTrigger() override;

    // Follows `settings`: off unless "Seconds after a picture arrives" is 1
    // or more. Watches the stream folders at once and again after every
    // update. An update that leaves a picture unpublished because it may
    // still be written is followed by one more when it can be whole.
    void apply(const Settings& settings, const QByteArray& currentFolder);
    // No more updates from arrivals (the program is ending).
    void stop();
    bool isWatching() const { return m_watcher != nullptr; }

  private:
    void startWatcher();
    void connectWatcher();
    void watch();
    void updateFinished(const UpdateResult& result);
    void noteArrival();

    UpdateRunner& m_runner;
    const Clock& m_clock;
    std::function<void(const QString&)> m_tell;
    WatcherMaker m_makeWatcher;
    std::unique_ptr<Settings> m_settings;
    QByteArray m_currentFolder;
    std::unique_ptr<ArrivalWatcher> m_watcher;
    std::unique_ptr<ArrivalWindow> m_window;
    QTimer m_retry;     // while the watcher cannot be made
    QTimer m_lookAgain; // the update after one that left a picture unpublished
    std::chrono::milliseconds m_lookAgainSecond;
    int m_lookedAgain{0};
    int m_seconds{0};
    QString m_lastReport;
    QString m_startFailure; // told, until the watcher starts
};

} // namespace tq
