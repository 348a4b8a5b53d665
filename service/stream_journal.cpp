#include "service/stream_journal.h"

namespace tq {
namespace {

// "Stream 3: pictures again (repeated at 57 updates)"; `stream` from 0.
QString picturesAgainLine(int stream, int repeatedAt) {
    const QString line = QStringLiteral("Stream %1: pictures again").arg(stream + 1);
    if (repeatedAt == 0)
        return line;
    return line + (repeatedAt == 1 ? QStringLiteral(" (repeated at 1 update)")
                                   : QStringLiteral(" (repeated at %1 updates)").arg(repeatedAt));
}

} // namespace

bool StreamJournal::admit(std::optional<int> stream, const QString& line) {
    if (!stream || *stream < 0 || *stream >= kMaxStreams)
        return true;
    const QMutexLocker lock(&m_mutex);
    Stream& s = m_streams[size_t(*stream)];
    if (s.said.contains(line)) {
        s.heldThisUpdate = true;
        return false;
    }
    s.said.insert(line);
    return true;
}

QStringList StreamJournal::updateEnded(const UpdateState& state, int streams) {
    QStringList out;
    const QMutexLocker lock(&m_mutex);
    for (int i = 0; i < kMaxStreams; ++i) {
        Stream& s = m_streams[size_t(i)];
        if (s.heldThisUpdate)
            ++s.repeatedAt;
        s.heldThisUpdate = false;
        // A stream taken out of the settings does not come back: nothing to say.
        if (i >= streams) {
            s = Stream{};
            continue;
        }
        // Only a stream that said why it has no picture says it has one again.
        if (state.stamps[size_t(i)] == 0) {
            s.withoutPicture = s.withoutPicture || !s.said.isEmpty();
            continue;
        }
        if (s.withoutPicture)
            out << picturesAgainLine(i, s.repeatedAt);
        s = Stream{};
    }
    return out;
}

} // namespace tq
