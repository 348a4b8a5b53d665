#pragma once
// What carries each saved page on, beside the updates and never in their
// way: each page is offered, and the newest offer wins. A failure is told
// once, and so is the first success after it; the same set is tried again
// after a wait that backs off from 1 s to a minute, unless a newer one came.
#include "platform/result.h"
#include "publish/publish_set.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tq {

class SetWorker {
  public:
    using Tell = std::function<void(const QString&)>;
    // The wait before the next attempt after `failures` failures in a row.
    using Backoff = std::function<std::chrono::milliseconds(int failures)>;
    static std::chrono::milliseconds defaultBackoff(int failures);
    // The wait itself: `wait` long on `wake`, with `lock` released
    // meanwhile, ended early only once `stopping()` holds. Tests give one
    // that keeps the waits and returns at once.
    using Pause =
        std::function<void(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           std::chrono::milliseconds wait, const std::function<bool()>& stopping)>;
    static void steadyPause(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                            std::chrono::milliseconds wait, const std::function<bool()>& stopping);

    // `where` names the target in messages (no secrets in it). `tell` is
    // called on the worker's own thread.
    SetWorker(QString where, Tell tell, Backoff backoff, Pause pause = &SetWorker::steadyPause);
    virtual ~SetWorker();

    // Replaces any set not yet begun.
    void offer(PublishSet set);
    // Ends the delivery under way at its next chance and waits for it.
    // Every derived class calls it first in its destructor.
    void stop();
    // Until nothing waits and nothing is under way, or `timeout`; tests.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

  protected:
    // Starts the thread: the last step of the derived constructor.
    void start();
    // One set, on the worker's thread; fails at once when `cancel` is set.
    virtual Status deliver(const PublishSet& set) = 0;
    // After a failure: what the next attempt must not trust (a connection).
    virtual void forget() {}
    const std::atomic<bool>& cancelFlag() const { return m_cancel; }
    // A line for the user, on the worker's thread.
    void tell(const QString& line) const { m_tell(line); }
    const QString& where() const { return m_where; }

  private:
    void run();

    QString m_where;
    Tell m_tell;
    Backoff m_backoff;
    Pause m_pause;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<PublishSet> m_pending;
    bool m_busy{false};
    bool m_stopping{false};
    std::atomic<bool> m_cancel{false};
    int m_failures{0}; // the worker's own
    std::thread m_thread;
};

} // namespace tq
