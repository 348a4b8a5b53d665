/*
 * Decides whether a fault gets a line by comparing two sets of keys: m_before from the last update
 * and m_now, filled during this one. The harvest passes named() on to the next update, so a fault
 * not met again drops out by itself.
 */
#include "harvest/once_notices.h"
#include "core/update_context.h"

namespace tq {

void OnceNotices::post(const QByteArray& key, const QString& line, const UpdateContext& ctx) {
    if (m_now.contains(key))
        return;
    // An old fault is recorded too; otherwise the next update would take it for new.
    m_now.insert(key);
    if (!m_before.contains(key))
        ctx.post(line);
}

void OnceNotices::postLeftOut(const QByteArray& key, const QString& line,
                              const UpdateContext& ctx) {
    if (m_now.contains(key))
        return;
    m_now.insert(key);
    if (m_before.contains(key))
        return;
    // With seven new names, five get lines and two are counted, which ends as "and 2 more names".
    if (m_leftOutPosted < kNamesPerUpdate) {
        ++m_leftOutPosted;
        ctx.post(line);
    } else {
        ++m_leftOutCounted;
    }
}

void OnceNotices::postCountedLeftOut(int stream, const QByteArray& sourceDir,
                                     const UpdateContext& ctx) {
    if (m_leftOutCounted == 0)
        return;
    const QString folder = QString::fromUtf8(sourceDir);
    ctx.post(m_leftOutCounted == 1
                 ? QStringLiteral("Stream %1: and 1 more name in %2 is left out; it stays where "
                                  "it is")
                       .arg(stream + 1)
                       .arg(folder)
                 : QStringLiteral("Stream %1: and %2 more names in %3 are left out; they stay "
                                  "where they are")
                       .arg(stream + 1)
                       .arg(m_leftOutCounted)
                       .arg(folder));
    // A second call then posts nothing.
    m_leftOutCounted = 0;
}

} // namespace tq
