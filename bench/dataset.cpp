#include "dataset.h"
#include "pictures.h"

#include <QDir>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {
namespace {

void writeWithTime(const QByteArray& path, const QByteArray& data, std::time_t mtime) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size())
        qFatal("cannot write %s", path.constData());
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
        writeWithTime(m_older.back(), tq::pictures::cameraJpeg({}, quint32(i), size),
                      now - 3600 * (i + 1));
    }
    for (int s = 0; s < kStreams; ++s) {
        m_newest.push_back(dir + "newest" + QByteArray::number(s) + ".jpg");
        const QByteArray jpeg = tq::pictures::cameraJpeg({}, quint32(1000 + s), size);
        m_newestBytes += jpeg.size();
        writeWithTime(m_newest.back(), jpeg, now - 60);
    }
}

QByteArray Workspace::stream(int i) const {
    return streams + "cam" + (i < 9 ? "0" : "") + QByteArray::number(i + 1) + "/";
}

Workspace layOut(const PicturePool& pool, const QByteArray& dir, int perStream, int streams) {
    Workspace w{dir + "streams/", dir + "web/"};
    QDir().mkpath(QString::fromUtf8(w.web + "Images"));
    for (int s = 0; s < streams; ++s) {
        const QByteArray folder = w.stream(s);
        QDir().mkpath(QString::fromUtf8(folder + "Older"));
        for (int i = 0; i < perStream; ++i) {
            const QByteArray& source = i + 1 == perStream
                                           ? pool.newest()[size_t(s)]
                                           : pool.older()[size_t(i) % pool.older().size()];
            const QByteArray name = folder + "IMG_" + QByteArray::number(100000 + i) + ".jpg";
            if (::link(source.constData(), name.constData()) != 0)
                qFatal("cannot link %s", name.constData());
        }
    }
    return w;
}

void removeTree(const QByteArray& dir) {
    ::nftw(
        dir.constData(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 64,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace bench
