#pragma once
// Benchmark data: 14 stream folders of real JPEG pictures with last-write
// times spread over days, laid out afresh for every measured run.
#include "core/constants.h"

#include <QByteArray>
#include <vector>

namespace bench {

inline constexpr int kStreams = kMaxStreams;

class PicturePool {
  public:
    // Real JPEGs of about `bytes` each, written once into `dir`: the backlog
    // pictures share these files through hard links, so a 10,000-picture
    // backlog costs directory entries, not 40 GB.
    PicturePool(const QByteArray& dir, int olderKinds, int bytes);
    const std::vector<QByteArray>& older() const { return m_older; }
    const std::vector<QByteArray>& newest() const { return m_newest; }
    qint64 newestBytes() const { return m_newestBytes; }

  private:
    std::vector<QByteArray> m_older;  // one last-write time each, hours to days old
    std::vector<QByteArray> m_newest; // one per stream, a minute old
    qint64 m_newestBytes{0};
};

struct Workspace {
    QByteArray streams; // streams/cam01/ ... cam14/, each with Older/
    QByteArray web;     // web/ with Images/
    QByteArray page() const { return web + "index.htm"; }
    QByteArray stream(int i) const;
};

// `perStream` pictures in each stream folder, the newest one last.
Workspace layOut(const PicturePool& pool, const QByteArray& dir, int perStream,
                 int streams = kStreams);
void removeTree(const QByteArray& dir);

} // namespace bench
