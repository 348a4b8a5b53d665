/*
 * Passes an update's messages to the callbacks it was given and records its progress under a
 * mutex, so another thread can ask where it stands.
 */
#include "core/update_context.h"

namespace tq {

UpdateContext::UpdateContext(const Clock& clock, std::function<void(const QString&)> post,
                             std::function<void(const QString&)> note)
    : m_clock(clock), m_post(std::move(post)), m_note(std::move(note)) {}

void UpdateContext::post(const QString& message) const {
    if (m_post)
        m_post(message);
}

void UpdateContext::note(const QString& message) const {
    // Without either callback the line is dropped, as post() ignores an empty one.
    if (m_note)
        m_note(message);
    else
        post(message);
}

void UpdateContext::reach(const QByteArray& what) {
    const QMutexLocker lock(&m_mutex);
    m_reached = what;
    ++m_steps;
}

QByteArray UpdateContext::lastReached() const {
    const QMutexLocker lock(&m_mutex);
    return m_reached;
}

} // namespace tq
