#pragma once
// Benchmark data: 14 stream folders of real JPEG pictures with last-write
// times spread over days, laid out afresh for every measured run. Every
// picture is a file of its own: a link or rename of one name of a shared
// file would set the change time of all its names, and the program leaves
// a picture changed in the last seconds where it is.
#include "core/constants.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace bench {

inline constexpr int kStreams = kMaxStreams;

class PicturePool {
  public:
    // Real JPEGs of about `bytes` each, written once into `dir`; the layouts
    // copy them (older ones as sparse files, see layOut).
    PicturePool(const QByteArray& dir, int olderKinds, int bytes);
    const std::vector<QByteArray>& older() const { return m_older; }
    const std::vector<QByteArray>& newest() const { return m_newest; }
    qint64 newestBytes() const { return m_newestBytes; }

    // What an older picture's sparse copy holds of its pool picture.
    struct Sparse {
        QByteArray head, tail;
        qint64 size;
        std::int64_t mtime;
    };
    const std::vector<Sparse>& olderSparse() const { return m_olderSparse; }
    const std::vector<QByteArray>& newestJpegs() const { return m_newestJpegs; }
    std::int64_t newestMtime() const { return m_newestMtime; }

  private:
    std::vector<QByteArray> m_older;  // one last-write time each, hours to days old
    std::vector<QByteArray> m_newest; // one per stream, a minute old
    qint64 m_newestBytes{0};
    std::vector<Sparse> m_olderSparse;
    std::vector<QByteArray> m_newestJpegs;
    std::int64_t m_newestMtime{0};
};

// How old the older pictures of a layout are: a day's backlog, or pictures
// that came within the last minute, as with updates after each arrival.
enum class Age { Settled, Recent };

struct Workspace {
    QByteArray streams; // streams/cam01/ ... cam14/, each with Older/
    QByteArray web;     // web/ with Images/
    QByteArray page() const { return web + "index.htm"; }
    QByteArray stream(int i) const;
};

// `perStream` pictures in each stream folder, the newest one last and a
// whole copy of its pool picture. The older ones are sparse: the pool
// picture's size, its first KB and its last two bytes, its last-write time
// (or, `Age::Recent`, one a second ago); a settled one is renamed unread, so
// a 10,000-picture backlog costs about 8 KB of disk a picture, not 300 KB.
Workspace layOut(const PicturePool& pool, const QByteArray& dir, int perStream,
                 int streams = kStreams, Age age = Age::Settled);
// The same in two steps: the folders, then the pictures in them.
Workspace layOutFolders(const QByteArray& dir, int streams = kStreams);
void layOutPictures(const PicturePool& pool, const Workspace& w, int perStream,
                    int streams = kStreams, Age age = Age::Settled);
void removeTree(const QByteArray& dir);

// Waits until everything laid out until now is quiet to the program (its
// change time more than tq::fs::kQuietSeconds old), as a real backlog is.
void settle();

} // namespace bench
