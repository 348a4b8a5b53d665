/*
 * Joins the timer, the arrival trigger and the runner into one loop. Ticks pass through request(),
 * arrivals ask the runner directly, and the runner's signals go on as the loop's own. stop() shuts
 * off these sources first; stopped() then follows at once or with the runner's idle signal.
 */
#include "engine/update_loop.h"
#include "engine/arrival_trigger.h"
#include "platform/update_timer.h"
#include "settings/load_settings.h"
#include "settings/settings_values.h"

namespace tq {

QString minutesOutOfRangeText() {
    return QStringLiteral("Minutes per update must be from 0 to %1.").arg(kMaxMinutes);
}

UpdateLoop::UpdateLoop(UpdateRunner::JobMaker makeJob, UpdateRunner::ContextMaker makeContext,
                       const Clock& clock, Tell tell, Tell refuse, QObject* parent)
    : QObject(parent), m_tell(std::move(tell)), m_refuse(std::move(refuse)),
      m_timer(new UpdateTimer(this)),
      m_runner(new UpdateRunner(std::move(makeJob), std::move(makeContext), this)) {
    m_arrivals = new ArrivalTrigger(*m_runner, clock, m_tell, this);
    connect(m_timer, &UpdateTimer::tick, this, &UpdateLoop::request);
    connect(m_runner, &UpdateRunner::started, this, &UpdateLoop::started);
    connect(m_runner, &UpdateRunner::finished, this, &UpdateLoop::finished);
    connect(m_runner, &UpdateRunner::stillRunning, this,
            [this](const QByteArray& reached) { m_tell(stillRunningMessage(reached)); });
    connect(m_runner, &UpdateRunner::idle, this, [this] {
        emit idle();
        if (m_stopping)
            emit stopped();
    });
}

UpdateLoop::~UpdateLoop() {
    delete m_arrivals; // it holds the runner
    delete m_runner;   // a running update posts to the front-end
}

// The range is checked before the cast to unsigned, which would turn a negative number into a huge
// one. 5 minutes become 5 * 60 * 1000 = 300000 ms.
std::int32_t UpdateLoop::setMinutes(std::int32_t minutes) {
    if (!minutesInRange(minutes)) {
        m_refuse(minutesOutOfRangeText());
        minutes = defaultMinutes();
    }
    // In range, the milliseconds fit what the timer takes.
    const bool taken = m_timer->setInterval(std::uint32_t(minutes) * 60u * 1000u);
    Q_ASSERT(taken);
    (void)taken;
    return minutes;
}

void UpdateLoop::start(const Settings& settings, const QByteArray& currentFolder) {
    m_timer->setEnabled(true);
    if (!settings.terminate)
        m_arrivals->apply(settings, currentFolder);
}

void UpdateLoop::request() {
    if (!m_stopping)
        m_runner->request();
}

void UpdateLoop::stop() {
    if (m_stopping)
        return;
    // Set first, so that request() turns away whatever still comes in while the rest shuts down.
    m_stopping = true;
    m_timer->setEnabled(false);
    m_arrivals->stop();
    // A request left waiting would start one more update after the running one and put off the
    // idle signal that stopped() waits for.
    m_runner->dropPending();
    if (!m_runner->isRunning())
        emit stopped();
}

} // namespace tq
