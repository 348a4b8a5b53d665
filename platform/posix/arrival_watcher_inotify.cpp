#include "platform/arrival_watcher.h"
#include "platform/posix/inotify_events.h"
#include "platform/posix/name_pattern.h"
#include "platform/posix/native_path.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace tq {
namespace {

// Closed after writing, or renamed or moved in; the folder itself going away.
// Attributes too: an uploader may make its file readable only after its
// close (rsync creates it 0600 and sets the mode last).
// Opens and single writes are left out: an upload would wake us per block.
// Created (once per file) is for the folder that waits for a missing stream
// folder; the kernel keeps one mask per folder, and a stream folder can be
// the one above another's, so every watch takes the same mask.
constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_CREATE |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

bool isMissing(int err) {
    return err == ENOENT || err == ENOTDIR;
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
        // Only the same folders can come back; other ones are news to nobody.
        const bool same = folders == m_folders;
        m_folders = folders;
        return settle(same);
    }

  private:
    using Watches = std::map<int, std::vector<int>>;      // watch -> streams
    using Awaited = std::map<int, std::set<std::string>>; // watch -> names awaited in it

    std::vector<bool> watchedStreams() const {
        std::vector<bool> watched(size_t(m_folders.size()));
        for (const auto& [wd, streams] : m_watches)
            for (int stream : streams)
                watched[size_t(stream)] = true;
        return watched;
    }

    // Watches the folders afresh; with `tell`, says which came back. After an
    // event a failure is not told: the next setFolders tells it.
    Status settle(bool tell) {
        const std::vector<bool> before = watchedStreams();
        const Status watched = watchAll();
        if (tell) {
            const std::vector<bool> after = watchedStreams();
            for (size_t i = 0; i < after.size(); ++i)
                if (after[i] && !before[i])
                    emit folderReturned(int(i));
        }
        return watched;
    }

    Status watchAll() {
        Watches watches;
        Awaited awaited;
        std::optional<Failure> firstFailure;
        for (int i = 0; i < m_folders.size(); ++i) {
            std::string path;
            if (!fs::posix::nativePath(m_folders[i], path))
                continue;
            // Adding a watch on a folder already watched gives its old number.
            int wd = ::inotify_add_watch(m_fd, path.c_str(), kMask);
            int err = wd < 0 ? errno : 0;
            if (wd < 0 && isMissing(err) && awaitAbove(path, awaited)) {
                wd = ::inotify_add_watch(m_fd, path.c_str(), kMask); // it may be back meanwhile
                err = wd < 0 ? errno : 0;
            }
            if (wd >= 0) {
                watches[wd].push_back(i);
                continue;
            }
            if (!isMissing(err) && !firstFailure)
                firstFailure = Failure{QStringLiteral("Cannot watch folder \"%1\" for new pictures")
                                           .arg(QString::fromUtf8(m_folders[i])),
                                       errnoText(err), Why::System, err};
        }
        const auto unwanted = [&](int wd) { return !watches.count(wd) && !awaited.count(wd); };
        for (const auto& [wd, streams] : m_watches)
            if (unwanted(wd))
                ::inotify_rm_watch(m_fd, wd); // fails harmlessly when already gone
        for (const auto& [wd, names] : m_awaited)
            if (unwanted(wd) && !m_watches.count(wd))
                ::inotify_rm_watch(m_fd, wd);
        m_watches = std::move(watches);
        m_awaited = std::move(awaited);
        if (firstFailure)
            return *firstFailure;
        return {};
    }

    // A missing folder is awaited in the nearest folder above it that exists,
    // for the name that leads down to it, rather than looked for every few
    // seconds: it is watched again the moment it is back (made anew, moved
    // back, a link put in its place), and while it is missing it costs no
    // wake-ups.
    bool awaitAbove(const std::string& path, Awaited& awaited) {
        std::string below = path;
        for (;;) {
            while (below.size() > 1 && below.back() == '/')
                below.pop_back();
            const size_t cut = below.find_last_of('/');
            const std::string above =
                cut == std::string::npos ? std::string(".") : below.substr(0, cut == 0 ? 1 : cut);
            const std::string name = cut == std::string::npos ? below : below.substr(cut + 1);
            if (name.empty())
                return false;
            const int wd = ::inotify_add_watch(m_fd, above.c_str(), kMask);
            if (wd >= 0) {
                awaited[wd].insert(name);
                return true;
            }
            if (!isMissing(errno) || cut == std::string::npos || cut == 0)
                return false;
            below = above;
        }
    }

    void readEvents() {
        fs::posix::readInotifyEvents(m_fd, [this](const inotify_event& e) { handle(e); });
    }

    void handle(const inotify_event& e) {
        if (e.mask & IN_Q_OVERFLOW) {
            emit overflowed();
            (void)settle(true); // a folder may have gone or come back unseen
            return;
        }
        const auto it = m_watches.find(e.wd);
        const auto awaitedIt = m_awaited.find(e.wd);
        if (it == m_watches.end() && awaitedIt == m_awaited.end())
            return; // a watch given up since the event was queued
        if (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A folder moved away stays watched by the kernel; its events no
            // longer belong to the stream. What is at the path now is
            // watched, or awaited.
            if (e.mask & IN_MOVE_SELF)
                ::inotify_rm_watch(m_fd, e.wd);
            if (it != m_watches.end())
                m_watches.erase(it);
            if (awaitedIt != m_awaited.end())
                m_awaited.erase(awaitedIt);
            (void)settle(true);
            return;
        }
        if (e.len == 0)
            return;
        const QByteArray name(e.name, qsizetype(::strnlen(e.name, e.len)));
        // Copied first: a slot may call setFolders.
        const bool comesBack = awaitedIt != m_awaited.end() &&
                               (e.mask & (IN_CREATE | IN_MOVED_TO)) &&
                               awaitedIt->second.count(name.toStdString());
        std::vector<int> streams;
        if (it != m_watches.end() && (e.mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB)) &&
            !(e.mask & IN_ISDIR) && fs::posix::matchesPattern(m_pattern, name))
            streams = it->second;
        for (int stream : streams)
            emit arrived(stream, name);
        if (comesBack)
            (void)settle(true);
    }

    int m_fd;
    QByteArray m_pattern;
    QSocketNotifier m_notifier;
    QByteArrayList m_folders; // stream i's is folders[i]
    Watches m_watches;        // the stream folders watched
    Awaited m_awaited;        // the folders above missing ones
};

} // namespace

Result<std::unique_ptr<ArrivalWatcher>> makeArrivalWatcher(const QByteArray& pattern,
                                                           QObject* parent) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return Failure{QStringLiteral("Cannot watch the stream folders for new pictures"),
                       errnoText(err), Why::System, err};
    }
    return std::unique_ptr<ArrivalWatcher>(new InotifyWatcher(fd, pattern, parent));
}

} // namespace tq
