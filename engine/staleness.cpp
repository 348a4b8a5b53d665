/*
 * Compares the age of each stream's last write with the limit and keeps one flag per stream
 * between calls. A message comes only when that flag changes, while staleMinutes is filled in at
 * every call that finds the stream stale.
 */
#include "engine/staleness.h"

#include <algorithm>
#include <limits>

namespace tq {
namespace {

// "Stream 3 (Roof camera)", numbered from 1 as in the settings.
QString streamName(int stream, const QByteArray& label) {
    const QString number = QStringLiteral("Stream %1").arg(stream + 1);
    return label.isEmpty() ? number : number + " (" + QString::fromUtf8(label) + ')';
}

} // namespace

StalenessTracker::Result
StalenessTracker::update(std::int64_t updateStartUtc, int streams,
                         const std::array<std::optional<std::int64_t>, kMaxArr + 1>& lastWrites,
                         const std::array<QByteArray, kMaxArr + 1>& labels) {
    Result result;
    if (m_minutes < 1)
        return result;
    const std::int64_t limit = std::int64_t(m_minutes) * 60;
    for (int i = 0; i < streams && i <= kMaxArr; ++i) {
        if (!lastWrites[i])
            continue;
        const std::int64_t age = updateStartUtc - *lastWrites[i];
        // An age equal to the limit is not stale yet: for 10 minutes the limit is 600 s, so 600
        // passes, while 601 is stale and shown as 601 / 60 = 10 min.
        const bool stale = age > limit;
        if (stale)
            result.staleMinutes[i] =
                int(std::min<std::int64_t>(age / 60, std::numeric_limits<int>::max()));
        if (stale && !m_stale[i])
            result.messages
                << streamName(i, labels[i]) +
                       QStringLiteral(": no new picture for %1 min").arg(*result.staleMinutes[i]);
        else if (!stale && m_stale[i])
            result.messages << streamName(i, labels[i]) + QStringLiteral(": new pictures again");
        // The flags start as false, so a stream already old at the first call is reported then.
        m_stale[i] = stale;
    }
    return result;
}

} // namespace tq
