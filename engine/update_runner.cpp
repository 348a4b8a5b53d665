/*
 * Runs the jobs on a worker thread while the flags, signals and timer stay on the owner's.
 * request() starts an update or marks one as pending; start() makes the job and its context, then
 * posts the job to m_worker. The result returns as a queued call to done(), which starts the next
 * update or reports idle.
 */
#include "engine/update_runner.h"
#include "core/update_context.h"

namespace tq {

namespace {
constexpr int kDefaultPatienceMs = 10'000;
}

QString stillRunningMessage(const QByteArray& reached) {
    return QStringLiteral("The update has run for %1 seconds and is still waiting on %2")
        .arg(kDefaultPatienceMs / 1000)
        .arg(QString::fromUtf8(reached));
}

UpdateRunner::UpdateRunner(JobMaker makeJob, ContextMaker makeContext, QObject* parent)
    : QObject(parent), m_makeJob(std::move(makeJob)), m_makeContext(std::move(makeContext)),
      m_worker(new QObject) {
    qRegisterMetaType<tq::UpdateResult>();
    m_thread.setObjectName(QStringLiteral("update"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    m_patience.setSingleShot(true);
    m_patience.setInterval(kDefaultPatienceMs);
    connect(&m_patience, &QTimer::timeout, this, [this] {
        if (m_running && m_context)
            emit stillRunning(m_context->lastReached());
    });
}

UpdateRunner::~UpdateRunner() {
    // The thread's event loop can quit only after the job in it has returned, so wait() lasts as
    // long as a running update.
    m_thread.quit();
    m_thread.wait();
}

void UpdateRunner::request() {
    if (m_running) {
        m_pending = true;
        return;
    }
    start();
}

void UpdateRunner::start() {
    m_running = true;
    m_pending = false;
    Job job = m_makeJob();
    m_context = m_makeContext();
    emit started();
    m_patience.start();
    // The bare pointer stays valid for the whole job: m_context is replaced only by the next
    // start(), which cannot come before done().
    UpdateContext* ctx = m_context.get();
    QMetaObject::invokeMethod(m_worker, [this, job = std::move(job), ctx] {
        UpdateResult result = job(*ctx);
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { done(result); }, Qt::QueuedConnection);
    });
}

void UpdateRunner::done(const UpdateResult& result) {
    m_patience.stop();
    // Cleared before the signal, so that a slot calling request() starts the next update at once;
    // the check after the signal then sees it running.
    m_running = false;
    const bool again = m_pending;
    emit finished(result);
    // A slot may have asked for another update meanwhile, or the owner may
    // be gone; either way at most one more starts.
    if (m_running)
        return;
    if (again || m_pending)
        start();
    else
        emit idle();
}

} // namespace tq
