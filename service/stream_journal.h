#pragma once
// Which of an update's lines reach the service's journal. A stream with no
// picture (its camera off, its folder gone) says the same at every update:
// its lines are logged when first said, and held back while it stays without
// a picture; when it has one again, one line says so and at how many later
// updates the lines came again. The window's Messages keep every line.
#include "core/constants.h"
#include "harvest/harvest.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace tq {

class StreamJournal {
  public:
    // Whether `line`, posted about `stream` (from 0; none: about no
    // stream), is logged. Safe on the update's thread.
    bool admit(std::optional<int> stream, const QString& line);
    // After each update, with the state it left and the streams in use:
    // the lines for the streams that have a picture again.
    QStringList updateEnded(const UpdateState& state, int streams);

  private:
    struct Stream {
        QSet<QString> said; // since it last had a picture
        int repeatedAt{0};  // updates at which some were held back
        bool heldThisUpdate{false};
        bool withoutPicture{false};
    };
    QMutex m_mutex;
    std::array<Stream, kMaxStreams> m_streams{};
};

} // namespace tq
