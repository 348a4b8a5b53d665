#include "publish/publisher.h"
#include "platform/temporary_name.h"

#include <QCryptographicHash>
#include <set>

namespace tq {

PublishFile publishFile(const QString& name, QByteArray bytes) {
    QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return {name, std::move(bytes), std::move(digest)};
}

std::chrono::milliseconds Publisher::defaultBackoff(int failures) {
    using namespace std::chrono_literals;
    const int doublings = std::min(failures - 1, 6);
    return std::min<std::chrono::milliseconds>(1s * (1 << std::max(doublings, 0)), 60s);
}

Publisher::Publisher(QString where, TransferMaker makeTransfer, Tell tell, Backoff backoff)
    : m_where(std::move(where)), m_make(std::move(makeTransfer)), m_tell(std::move(tell)),
      m_backoff(std::move(backoff)) {
    m_thread = std::thread([this] { run(); });
}

Publisher::~Publisher() {
    stop();
}

void Publisher::offer(PublishSet set) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_pending = std::move(set);
    }
    m_wake.notify_all();
}

void Publisher::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cancel = true;
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool Publisher::waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return !m_pending && !m_busy; });
}

namespace {

QString folderOf(const QString& name) {
    return name.left(name.lastIndexOf(u'/') + 1);
}

// A name the server listed: only a plain name in the program's own
// pattern, never one that reaches elsewhere.
bool isLeftover(const QString& name) {
    if (name.contains(u'/') || name.contains(u'\\'))
        return false;
    const QByteArray bytes = name.toUtf8();
    return fs::isRemoteLeftoverName(std::string_view(bytes.constData(), size_t(bytes.size())));
}

QString temporaryBeside(const QString& name) {
    const QByteArray base = name.mid(name.lastIndexOf(u'/') + 1).toUtf8();
    const std::string tmp =
        fs::remoteTemporaryNameFor(std::string_view(base.constData(), size_t(base.size())));
    return folderOf(name) + QString::fromStdString(tmp);
}

} // namespace

Status Publisher::connect(const PublishSet& set) {
    std::unique_ptr<Transfer> t = m_make(m_cancel);
    // Listing the folders written connects and logs in; what a run cut short
    // left there goes, and nothing else is touched. Uploads that replace at
    // once leave nothing behind.
    std::set<QString> folders;
    for (const PublishFile& f : set.files)
        folders.insert(folderOf(f.name));
    for (const QString& folder : folders) {
        QString trimmed = folder;
        if (trimmed.endsWith(u'/'))
            trimmed.chop(1);
        const Result<QStringList> names = t->list(trimmed);
        if (!names)
            return names.failure();
        if (!t->putIsAtomic())
            for (const QString& name : *names)
                if (isLeftover(name))
                    if (Status s = t->remove(folder + name); !s)
                        return s;
    }
    m_transfer = std::move(t);
    return {};
}

Status Publisher::publish(const PublishSet& set) {
    if (!m_transfer)
        if (Status s = connect(set); !s)
            return s;
    for (const PublishFile& f : set.files) {
        if (const auto sent = m_sent.find(f.name); sent != m_sent.end() && sent->second == f.digest)
            continue;
        m_sent.erase(f.name); // unknown until it is through
        if (m_transfer->putIsAtomic()) {
            if (Status s = m_transfer->put(f.name, f.bytes); !s)
                return s;
        } else {
            const QString tmp = temporaryBeside(f.name);
            Status s = m_transfer->put(tmp, f.bytes);
            if (s)
                s = m_transfer->renameOver(tmp, f.name);
            if (!s) {
                // Not left for a visitor or the next run to find, where the
                // connection still serves.
                if (!m_cancel)
                    (void)m_transfer->remove(tmp);
                return s;
            }
        }
        m_sent[f.name] = f.digest;
    }
    return {};
}

void Publisher::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_pending; });
        if (m_stopping)
            break;
        PublishSet set = std::move(*m_pending);
        m_pending.reset();
        m_busy = true;
        lock.unlock();
        const Status done = publish(set);
        QString news;
        if (!done) {
            m_transfer.reset(); // the next attempt connects afresh
            if (++m_failures == 1)
                news = QStringLiteral("Publishing to %1 stopped working: %2")
                           .arg(m_where, done.failure().report());
        } else if (m_failures > 0) {
            m_failures = 0;
            news = QStringLiteral("Publishing to %1 works again").arg(m_where);
        }
        if (!news.isEmpty() && !m_cancel)
            m_tell(news);
        lock.lock();
        if (!done) {
            // The same set again after the wait, unless a newer one came.
            if (!m_pending)
                m_pending = std::move(set);
            const auto until = std::chrono::steady_clock::now() + m_backoff(m_failures);
            m_busy = false;
            m_idle.notify_all();
            m_wake.wait_until(lock, until, [this] { return m_stopping; });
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
    m_transfer.reset();
}

} // namespace tq
