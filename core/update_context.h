#pragma once
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace tq {

class Clock;

// What an update reaches the outside world through. It may run on a worker
// thread: `post` and `note` must be safe to call from there.
class UpdateContext {
  public:
    // `post` takes the warnings, `note` the notices; without `note` every
    // line goes to `post`.
    UpdateContext(const Clock& clock, std::function<void(const QString&)> post,
                  std::function<void(const QString&)> note = {});
    virtual ~UpdateContext() = default;
    UpdateContext(const UpdateContext&) = delete;
    UpdateContext& operator=(const UpdateContext&) = delete;

    const Clock& clock() const { return m_clock; }
    // A line for the Messages window: a warning, for what needs the user.
    void post(const QString& message) const;
    // A notice: what went as it should, or may pass by itself.
    void note(const QString& message) const;
    // The stream (from 0) the update is harvesting while it posts, so that a
    // front-end can tell a stream's lines from the others; none between
    // streams. Set and read on the update's own thread.
    void setStream(std::optional<int> stream) { m_stream = stream; }
    std::optional<int> stream() const { return m_stream; }

    // Called before each folder or file the update touches, so that an
    // update held up by a file system that stopped answering can say where.
    virtual void reach(const QByteArray& what);
    QByteArray lastReached() const;
    // Grows with every reach(): an update whose count stands still is stuck.
    quint64 steps() const { return m_steps.load(); }

  private:
    const Clock& m_clock;
    std::function<void(const QString&)> m_post;
    std::function<void(const QString&)> m_note;
    mutable QMutex m_mutex;
    QByteArray m_reached;
    std::atomic<quint64> m_steps{0};
    std::optional<int> m_stream;
};

} // namespace tq
