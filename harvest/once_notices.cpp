/*
 * Decides whether a fault is said, and as a warning or a notice, by comparing keys between two
 * updates. take() checks a key against the faults named before, records it for the next update and
 * answers how to say it; the posting methods act on that answer. Left-out names over the limit are
 * only counted, and postCountedLeftOut() reports them once the stream is done.
 */
#include "harvest/once_notices.h"
#include "core/update_context.h"

namespace tq {
namespace {

// Beside a fault's key while it was said as one that may pass.
QByteArray passingKey(const QByteArray& key) {
    return "may pass\n" + key;
}

} // namespace

OnceNotices::Say OnceNotices::take(const QByteArray& key, Passing passing) {
    const QByteArray mayPass = passingKey(key);
    if (m_now.contains(key) || m_now.contains(mayPass))
        return Say::Nothing;
    // A fault already said as a warning stays one even if it now may pass, so no notice follows
    // it.
    if (passing == Passing::Maybe && !m_before.contains(key)) {
        m_now.insert(mayPass);
        return m_before.contains(mayPass) ? Say::Nothing : Say::Notice;
    }
    m_now.insert(key);
    // A fault known only under its "may pass" key is not found here, so it is said again as a
    // warning.
    return m_before.contains(key) ? Say::Nothing : Say::Warning;
}

void OnceNotices::say(Say how, const QString& line, const UpdateContext& ctx) {
    if (how == Say::Warning)
        ctx.post(line);
    else if (how == Say::Notice)
        ctx.note(line);
}

void OnceNotices::post(const QByteArray& key, const QString& line, const UpdateContext& ctx,
                       Passing passing) {
    say(take(key, passing), line, ctx);
}

void OnceNotices::postLeftOut(const QByteArray& key, const QString& line, const UpdateContext& ctx,
                              Passing passing) {
    // Recorded before the limit is looked at, so a name only counted now stays silent at the next
    // update too.
    const Say how = take(key, passing);
    if (how == Say::Nothing)
        return;
    if (m_leftOutPosted < kNamesPerUpdate) {
        ++m_leftOutPosted;
        say(how, line, ctx);
    } else {
        // With eight new names, five get a line and three are counted.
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
    m_leftOutCounted = 0;
}

} // namespace tq
