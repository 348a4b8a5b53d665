/*
 * Hands sets to deliver() one at a time on a thread of its own, with at most one more waiting in
 * m_pending. offer() and stop() change the shared state under m_mutex and wake run(), which takes
 * the set out, delivers it unlocked, and on failure puts it back unless a newer one has arrived.
 * m_stopping ends the loop, while the atomic m_cancel reaches a delivery already under way. run()
 * calls virtual methods, so the thread must start after the derived part is built and end before
 * it is destroyed.
 */
#include "publish/set_worker.h"

#include <QCryptographicHash>
#include <QStringList>

namespace tq {

PublishFile publishFile(const QString& name, QByteArray bytes) {
    // Hashed before the bytes are moved from, or the digest would be of what the move left.
    QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return {name, std::move(bytes), std::move(digest)};
}

bool isPublishableName(const QString& name) {
    if (name.isEmpty() || name.contains(u'\\') || name.contains(u':'))
        return false;
    // Nothing a protocol's command line or a C string could cut or split.
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // split() keeps empty parts, so "/a", "a/" and "a//b" are refused along with "a/../b".
    for (const QString& part : name.split(u'/'))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.startsWith(u'~'))
            return false;
    return true;
}

std::chrono::milliseconds SetWorker::defaultBackoff(int failures) {
    using namespace std::chrono_literals;
    // 1 failure gives 1 s, 2 give 2 s, 6 give 32 s, and 7 or more give 64 s, cut to 60 s. The cap
    // on doublings also keeps the shift from overflowing.
    const int doublings = std::min(failures - 1, 6);
    return std::min<std::chrono::milliseconds>(1s * (1 << std::max(doublings, 0)), 60s);
}

void SetWorker::steadyPause(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                            std::chrono::milliseconds wait, const std::function<bool()>& stopping) {
    wake.wait_until(lock, std::chrono::steady_clock::now() + wait, stopping);
}

SetWorker::SetWorker(QString where, Tell tell, Backoff backoff, Pause pause)
    : m_where(std::move(where)), m_tell(std::move(tell)), m_backoff(std::move(backoff)),
      m_pause(std::move(pause)) {}

SetWorker::~SetWorker() {
    stop();
}

void SetWorker::start() {
    m_thread = std::thread([this] { run(); });
}

void SetWorker::offer(PublishSet set) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_pending = std::move(set);
    }
    m_wake.notify_all();
}

void SetWorker::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cancel = true;
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool SetWorker::waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return !m_pending && !m_busy; });
}

void SetWorker::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_pending; });
        if (m_stopping)
            break;
        PublishSet set = std::move(*m_pending);
        // Moving from the optional leaves it engaged; without the reset the emptied set would be
        // delivered next.
        m_pending.reset();
        m_busy = true;
        lock.unlock();
        const Status done = deliver(set);
        QString news;
        if (!done) {
            forget();
            // On one Messages line, a message of its own and a reason alike.
            const Failure& f = done.failure();
            if (++m_failures == 1)
                news = QStringLiteral("Publishing to %1 stopped working: %2")
                           .arg(m_where, f.message.isEmpty() || f.reason.isEmpty()
                                             ? f.report()
                                             : f.message + QStringLiteral(": ") + f.reason);
        } else if (m_failures > 0) {
            m_failures = 0;
            news = QStringLiteral("Publishing to %1 works again").arg(m_where);
        }
        if (!news.isEmpty() && !m_cancel)
            m_tell(news);
        lock.lock();
        if (!done) {
            if (!m_pending)
                m_pending = std::move(set);
            const std::chrono::milliseconds wait = m_backoff(m_failures);
            m_busy = false;
            m_idle.notify_all();
            // offer() notifies this same condition, but a new set does not shorten the wait: it is
            // taken up once the pause is over.
            m_pause(lock, m_wake, wait, [this] { return m_stopping; });
            if (m_stopping)
                break;
            continue;
        }
        m_busy = false;
        m_idle.notify_all();
    }
    m_busy = false;
    m_pending.reset();
    m_idle.notify_all();
    lock.unlock();
    forget();
}

} // namespace tq
