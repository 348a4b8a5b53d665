#include "platform/arrival_watcher.h"
#include "platform/posix/native_path.h"
#include "platform/wildcard.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace tq {
namespace {

// Closed after writing, or renamed or moved in; the folder itself going away.
// Opens and single writes are left out: an upload would wake us per block.
constexpr std::uint32_t kMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

class InotifyWatcher : public ArrivalWatcher {
  public:
    InotifyWatcher(int fd, const QByteArray& pattern, QObject* parent)
        : ArrivalWatcher(parent), m_fd(fd), m_pattern(pattern),
          m_notifier(fd, QSocketNotifier::Read, this) {
        connect(&m_notifier, &QSocketNotifier::activated, this, &InotifyWatcher::readEvents);
    }
    ~InotifyWatcher() override { ::close(m_fd); }

    Status setFolders(const QByteArrayList& folders) override {
        std::map<int, std::vector<int>> watches;
        std::optional<Failure> firstFailure;
        for (int i = 0; i < folders.size(); ++i) {
            std::string path;
            if (!fs::posix::nativePath(folders[i], path))
                continue;
            // Adding a watch on a folder already watched gives its old number.
            const int wd = ::inotify_add_watch(m_fd, path.c_str(), kMask);
            if (wd >= 0) {
                watches[wd].push_back(i);
                continue;
            }
            const int err = errno;
            if (err != ENOENT && err != ENOTDIR && !firstFailure)
                firstFailure = Failure{QStringLiteral("Cannot watch folder \"%1\" for new pictures")
                                           .arg(QString::fromUtf8(folders[i])),
                                       errnoText(err), err};
        }
        for (const auto& [wd, streams] : m_watches)
            if (!watches.count(wd))
                ::inotify_rm_watch(m_fd, wd); // fails harmlessly when already gone
        m_watches = std::move(watches);
        if (firstFailure)
            return *firstFailure;
        return {};
    }

  private:
    void readEvents() {
        // Aligned for struct inotify_event; the descriptor is non-blocking.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return; // EAGAIN: drained
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + e->len);
                handle(*e);
            }
        }
    }

    void handle(const inotify_event& e) {
        if (e.mask & IN_Q_OVERFLOW) {
            emit overflowed();
            return;
        }
        const auto it = m_watches.find(e.wd);
        if (it == m_watches.end())
            return; // a watch given up since the event was queued
        if (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A folder moved away stays watched by the kernel; its events no
            // longer belong to the stream. The next setFolders looks again.
            if (e.mask & IN_MOVE_SELF)
                ::inotify_rm_watch(m_fd, e.wd);
            m_watches.erase(it);
            return;
        }
        if (!(e.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) || (e.mask & IN_ISDIR) || e.len == 0)
            return;
        const QByteArray name(e.name, qsizetype(::strnlen(e.name, e.len)));
        if (!wildcardMatch(m_pattern, name))
            return;
        const std::vector<int> streams = it->second; // a slot may call setFolders
        for (int stream : streams)
            emit arrived(stream, name);
    }

    int m_fd;
    QByteArray m_pattern;
    QSocketNotifier m_notifier;
    std::map<int, std::vector<int>> m_watches; // watch -> streams with that folder
};

} // namespace

Result<std::unique_ptr<ArrivalWatcher>> makeArrivalWatcher(const QByteArray& pattern,
                                                           QObject* parent) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return Failure{QStringLiteral("Cannot watch the stream folders for new pictures"),
                       errnoText(err), err};
    }
    return std::unique_ptr<ArrivalWatcher>(new InotifyWatcher(fd, pattern, parent));
}

} // namespace tq
