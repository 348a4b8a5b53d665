#pragma once
// Runs updates on a worker thread, one at a time, so that the thread of the
// front-end (its windows, its signals) never waits on a file system.
#include "engine/update.h"

#include <QObject>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

namespace tq {

// The Messages line for an update that has run for the patience time.
QString stillRunningMessage(const QByteArray& reached);

class UpdateRunner : public QObject {
    Q_OBJECT
  public:
    // What one update does, made when it starts (on the owner's thread, so
    // it may take a snapshot of the owner's state); runs on the worker.
    using Job = std::function<UpdateResult(UpdateContext&)>;
    using JobMaker = std::function<Job()>;
    // Makes the context a job runs with; called on the owner's thread.
    using ContextMaker = std::function<std::unique_ptr<UpdateContext>()>;

    UpdateRunner(JobMaker makeJob, ContextMaker makeContext, QObject* parent = nullptr);
    // Waits for a running update.
    ~UpdateRunner() override;

    // Starts an update now, or once right after the running one: requests
    // that arrive meanwhile give one more update, never more.
    void request();
    bool isRunning() const { return m_running; }
    // The running update's context, or null.
    const UpdateContext* running() const { return m_running ? m_context.get() : nullptr; }
    // Forgets a request that waits for the running update to end.
    void dropPending() { m_pending = false; }

  signals:
    void started();
    void finished(const tq::UpdateResult& result);
    // The update has run for 10 seconds and is still at `reached`.
    void stillRunning(const QByteArray& reached);
    // No update is running or due.
    void idle();

  private:
    void start();
    void done(const UpdateResult& result);

    JobMaker m_makeJob;
    ContextMaker m_makeContext;
    QThread m_thread;
    QObject* m_worker; // lives on m_thread
    std::unique_ptr<UpdateContext> m_context;
    QTimer m_patience;
    bool m_running{false};
    bool m_pending{false};
};

} // namespace tq
