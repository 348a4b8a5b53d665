#pragma once
// The loop both front-ends run: the timer and the arrivals that ask for
// updates, the runner that runs them one at a time, and the stop that lets a
// running update end first. Each front-end shows what it is told its own way.
#include "engine/update_runner.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

namespace tq {

class ArrivalTrigger;
class Clock;
class UpdateTimer;
struct Settings;

// Told when the minutes per update are out of range (the default is taken).
QString minutesOutOfRangeText();

class UpdateLoop : public QObject {
    Q_OBJECT
  public:
    using Tell = std::function<void(const QString&)>;

    // `tell` gets what happens while the loop runs: arrivals not watched, and
    // watched again; an update still running after the patience time.
    // `refuse` gets what is wrong with the minutes it is given. `clock` is the
    // one the updates run on.
    UpdateLoop(UpdateRunner::JobMaker makeJob, UpdateRunner::ContextMaker makeContext,
               const Clock& clock, Tell tell, Tell refuse, QObject* parent = nullptr);
    // Waits for a running update.
    ~UpdateLoop() override;

    // The timer ticks every `minutes`; out of range, `refuse` is told and the
    // default is taken. Returns the minutes in use.
    std::int32_t setMinutes(std::int32_t minutes);
    // Starts the timer, and follows the arrivals `settings` ask for.
    void start(const Settings& settings, const QByteArray& currentFolder);
    // An update now ("Do It NOW", a tick), or once right after the running one.
    void request();
    // No more updates; `stopped` comes once no update runs, at once if none does.
    void stop();
    bool isStopping() const { return m_stopping; }

    UpdateTimer& timer() { return *m_timer; }
    UpdateRunner& runner() { return *m_runner; }

  signals:
    void started();
    void finished(const tq::UpdateResult& result);
    // No update is running or due.
    void idle();
    void stopped();

  private:
    Tell m_tell;
    Tell m_refuse;
    UpdateTimer* m_timer;
    UpdateRunner* m_runner;
    ArrivalTrigger* m_arrivals; // updates soon after a picture arrives
    bool m_stopping{false};
};

} // namespace tq
