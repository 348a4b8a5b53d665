/*
 * Makes camera-like JPEGs once and lays them out as stream folders with chosen last-write times.
 * The PicturePool constructor writes each picture to disk and keeps in memory what a layout needs:
 * whole bytes of the newest, head, tail, size and time of the older. layOutPictures writes from
 * that memory and needs the folders from layOutFolders, so layOut calls them in that order.
 * Directory arguments are joined by plain concatenation and must end in a slash. A file that
 * cannot be written ends the program through qFatal.
 */
#include "dataset.h"
#include "pictures.h"
#include "platform/file_system.h"

#include <QDir>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {
namespace {

// A real JPEG head, enough for anything that looks at a picture's start.
constexpr int kSparseHead = 4096;

// `head` at the start, `tail` at the end of a file `size` long, holes between.
void writeWithTime(const QByteArray& path, const QByteArray& head, std::time_t mtime,
                   qint64 size = -1, const QByteArray& tail = {}) {
    // O_EXCL makes an existing name an error, so a layout needs a directory without earlier
    // pictures.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, head.constData(), size_t(head.size())) != head.size())
        qFatal("cannot write %s", path.constData());
    // With the default size of -1 the head is the whole file. For a 4096-byte head, a 2-byte tail
    // and size 300000, the tail lands at offset 299998 and the gap reads as zeros.
    if (size > head.size() &&
        (::ftruncate(fd, off_t(size)) != 0 || ::pwrite(fd, tail.constData(), size_t(tail.size()),
                                                       off_t(size - tail.size())) != tail.size()))
        qFatal("cannot write %s", path.constData());
    // Set after the writes, which would otherwise move the last-write time to now. The change time
    // cannot be set and stays current.
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::futimens(fd, times);
    ::close(fd);
}

} // namespace

PicturePool::PicturePool(const QByteArray& dir, int olderKinds, int bytes) {
    QDir().mkpath(QString::fromUtf8(dir));
    const std::time_t now = std::time(nullptr);
    const QSize size = tq::pictures::sizeForBytes(bytes);
    for (int i = 0; i < olderKinds; ++i) {
        m_older.push_back(dir + "older" + QByteArray::number(i) + ".jpg");
        const QByteArray jpeg = tq::pictures::cameraJpeg({}, quint32(i), size);
        // An hour apart: kind 0 is one hour old, kind 23 a day.
        const std::time_t mtime = now - 3600 * (i + 1);
        writeWithTime(m_older.back(), jpeg, mtime);
        m_olderSparse.push_back({jpeg.left(kSparseHead), jpeg.right(2), jpeg.size(), mtime});
    }
    for (int s = 0; s < kStreams; ++s) {
        m_newest.push_back(dir + "newest" + QByteArray::number(s) + ".jpg");
        const QByteArray jpeg = tq::pictures::cameraJpeg({}, quint32(1000 + s), size);
        m_newestBytes += jpeg.size();
        writeWithTime(m_newest.back(), jpeg, now - 60);
        m_newestJpegs.push_back(jpeg);
        m_newestMtime = now - 60;
    }
}

// Counts from zero but names from one, padded to two digits: 0 gives cam01/, 9 gives cam10/.
QByteArray Workspace::stream(int i) const {
    return streams + "cam" + (i < 9 ? "0" : "") + QByteArray::number(i + 1) + "/";
}

Workspace layOutFolders(const QByteArray& dir, int streams) {
    Workspace w{dir + "streams/", dir + "web/"};
    QDir().mkpath(QString::fromUtf8(w.web + "Images"));
    for (int s = 0; s < streams; ++s)
        QDir().mkpath(QString::fromUtf8(w.stream(s) + "Older"));
    return w;
}

void layOutPictures(const PicturePool& pool, const Workspace& w, int perStream, int streams,
                    Age age) {
    // Recent: stamped a second ago and now, so still under a minute old
    // when the update comes (after settle()), the newest last.
    const std::time_t now = std::time(nullptr);
    const std::time_t recentOlder = now - 1, recentNewest = now;
    for (int s = 0; s < streams; ++s) {
        const QByteArray folder = w.stream(s);
        for (int i = 0; i < perStream; ++i) {
            const QByteArray name = folder + "IMG_" + QByteArray::number(100000 + i) + ".jpg";
            // The pool holds one newest picture per stream, so streams must not exceed kStreams.
            if (i + 1 == perStream) {
                writeWithTime(name, pool.newestJpegs()[size_t(s)],
                              age == Age::Recent ? recentNewest : std::time_t(pool.newestMtime()));
            } else {
                // The kinds repeat in turn: with 5 of them, pictures 0, 5 and 10 share content.
                // More than one picture per stream needs at least one older kind.
                const auto& older = pool.olderSparse()[size_t(i) % pool.olderSparse().size()];
                writeWithTime(name, older.head,
                              age == Age::Recent ? recentOlder : std::time_t(older.mtime),
                              older.size, older.tail);
            }
        }
    }
}

Workspace layOut(const PicturePool& pool, const QByteArray& dir, int perStream, int streams,
                 Age age) {
    const Workspace w = layOutFolders(dir, streams);
    layOutPictures(pool, w, perStream, streams, age);
    return w;
}

void settle() {
    ::sleep(unsigned(tq::fs::kQuietSeconds + 1));
}

// FTW_DEPTH visits a folder after its contents, so it is empty when removed; FTW_PHYS keeps the
// walk from following symbolic links.
void removeTree(const QByteArray& dir) {
    ::nftw(
        dir.constData(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 64,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace bench
