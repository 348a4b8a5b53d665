#pragma once
// Publishing runs beside the updates, never in their way: each saved page is
// offered, and the newest offer wins. Only what changed goes up, each file
// under a temporary name beside its target and renamed over it; the page
// goes last. A failure is told once, and so is the first success after it;
// retries back off from 1 s to a minute.
#include "publish/publish_set.h"
#include "publish/transfer.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace tq {

class Publisher {
  public:
    using Tell = std::function<void(const QString&)>;
    // The wait before the next attempt after `failures` failures in a row.
    using Backoff = std::function<std::chrono::milliseconds(int failures)>;
    static std::chrono::milliseconds defaultBackoff(int failures);

    // `where` names the target in messages (no secrets in it). `tell` is
    // called on the publisher's own thread.
    Publisher(QString where, TransferMaker makeTransfer, Tell tell,
              Backoff backoff = &Publisher::defaultBackoff);
    // stop()
    ~Publisher();

    // Replaces any set not yet begun.
    void offer(PublishSet set);
    // Ends the transfer under way at its next chance and waits for it.
    void stop();
    // Until nothing waits and nothing is under way, or `timeout`; tests.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

  private:
    void run();
    Status publish(const PublishSet& set);
    Status connect(const PublishSet& set);

    QString m_where;
    TransferMaker m_make;
    Tell m_tell;
    Backoff m_backoff;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<PublishSet> m_pending;
    bool m_busy{false};
    bool m_stopping{false};
    std::atomic<bool> m_cancel{false};

    // The worker's own.
    std::unique_ptr<Transfer> m_transfer;
    std::map<QString, QByteArray> m_sent; // name -> digest of what is there
    int m_failures{0};
    std::thread m_thread;
};

} // namespace tq
