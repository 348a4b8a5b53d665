#pragma once
// Starts an update shortly after a picture arrives in a stream folder in
// use, so the page need not wait for the timer (which goes on as a backstop).
#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <functional>
#include <memory>

namespace tq {

class ArrivalWatcher;
class ArrivalWindow;
class UpdateRunner;
struct Settings;

// The stream folders in use, resolved from `currentFolder`; index i is stream i.
QByteArrayList streamFoldersInUse(const Settings& settings, const QByteArray& currentFolder);

class ArrivalTrigger : public QObject {
    Q_OBJECT
  public:
    // `tell` reports what keeps arrivals from being watched (the timer
    // still runs).
    ArrivalTrigger(UpdateRunner& runner, std::function<void(const QString&)> tell,
                   QObject* parent = nullptr);
    ~ArrivalTrigger() override;

    // Follows `settings`: off unless "Seconds after a picture arrives" is 1
    // or more. Watches the stream folders at once and again after every
    // update, so a folder made again is watched again.
    void apply(const Settings& settings, const QByteArray& currentFolder);
    // No more updates from arrivals (the program is ending).
    void stop();
    bool isWatching() const { return m_watcher != nullptr; }

  private:
    void watch(const QByteArray& currentFolder);

    UpdateRunner& m_runner;
    std::function<void(const QString&)> m_tell;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ArrivalWatcher> m_watcher;
    std::unique_ptr<ArrivalWindow> m_window;
    int m_seconds{0};
    QString m_lastReport;
};

} // namespace tq
