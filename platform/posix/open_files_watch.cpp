#include "platform/posix/open_files_watch.h"
#include "platform/posix/inotify_events.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tq::fs::posix {
namespace {

// IN_EXCL_UNLINK: a file removed or renamed over is no longer this name's.
constexpr std::uint32_t kMask = IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE |
                                IN_ATTRIB | IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                                IN_ONLYDIR | IN_EXCL_UNLINK;

// What makes a listed name stand for other times or another file. A name
// moved out or removed is no longer there to be moved at all.
constexpr std::uint32_t kChangeMask =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_MOVED_TO;

// A folder busier than this between its listing and its sweep is looked at
// name by name instead.
constexpr std::size_t kMostChangedNames = 4096;

// File systems on which inotify hears every change, whoever makes it. On
// network and layered ones, changes made elsewhere pass unheard.
bool seesEveryChange(decltype(statfs::f_type) type) {
    switch (type) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // F2FS
        return true;
    default:
        return false;
    }
}

// The time file systems stamp files with.
UtcTime wallClock() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// Only names in use are kept: one closed by everyone it was seen opened by,
// and not written since, is forgotten.
constexpr int kBatchMs = 20;

struct NameState {
    int opens{0};
    bool written{false};
};

using FolderKey = std::pair<dev_t, ino_t>;

class OpenFilesWatch {
  public:
    OpenFilesWatch() {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Events are read as they come, so that a busy folder between two
        // updates does not overflow the queue.
        if (m_fd >= 0 && m_stop >= 0)
            m_reader = std::thread([this] { readUntilStopped(); });
    }
    ~OpenFilesWatch() {
        if (m_reader.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(m_stop, &one, sizeof one);
            m_reader.join();
        }
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_stop >= 0)
            ::close(m_stop);
    }

    std::optional<WatchedFolder> watch(int dirFd) {
        struct stat st {};
        if (m_fd < 0 || ::fstat(dirFd, &st) != 0)
            return std::nullopt;
        const FolderKey key{st.st_dev, st.st_ino};
        const std::lock_guard lock(m_mutex);
        // A folder removed since leaves its watch's end in the queue, and a
        // new folder may have its inode number: its end is read first.
        drain();
        // Watched still (the same folder at each update): nothing to add.
        if (m_byFolder.count(key) != 0)
            return WatchedFolder{st.st_dev, st.st_ino};
        // What kind of file system a device holds is asked once.
        auto local = m_localByDevice.find(st.st_dev);
        if (local == m_localByDevice.end()) {
            struct statfs fs {};
            local =
                m_localByDevice
                    .emplace(st.st_dev, ::fstatfs(dirFd, &fs) == 0 && seesEveryChange(fs.f_type))
                    .first;
        }
        // The descriptor names the very folder opened, whatever its path
        // became. A folder already watched gives its watch again.
        const std::string path = "/proc/self/fd/" + std::to_string(dirFd);
        const int wd = ::inotify_add_watch(m_fd, path.c_str(), kMask);
        if (wd < 0)
            return std::nullopt;
        if (const auto known = m_byFolder.find(key);
            known != m_byFolder.end() && known->second != wd)
            m_folders.erase(known->second); // an old folder's, never ended
        m_byFolder[key] = wd;
        Folder& f = m_folders[wd];
        f.key = key;
        f.local = local->second;
        f.heardSince = wallClock();
        return WatchedFolder{st.st_dev, st.st_ino};
    }

    Use useOf(const WatchedFolder& id, const std::string& name, int ownOpens) {
        const std::lock_guard lock(m_mutex);
        drain();
        const Folder* f = find(id);
        return f ? useIn(*f, name, ownOpens) : Use::Unknown;
    }

    void listingBegins(const WatchedFolder& id) {
        const std::lock_guard lock(m_mutex);
        // The queue is not read first: an event from before the listing, read
        // after it, only has its name looked at again.
        if (Folder* f = find(id)) {
            f->changed.reset();
            if (f->local)
                f->changed.emplace();
        }
    }

    NameNews newsOf(const WatchedFolder& id, const std::string& name, int ownOpens) {
        const std::lock_guard lock(m_mutex);
        // Asked right after the look that followed the last move, the queue
        // was just read: what came in since is heard by the look after this
        // move, which can still undo it.
        if (!std::exchange(m_justReadAfterMove, false))
            drain();
        const Folder* f = find(id);
        if (!f)
            return {};
        return {useIn(*f, name, ownOpens), !f->changed || f->changed->count(name) != 0,
                f->local ? std::optional(f->heardSince) : std::nullopt};
    }

    bool wasInUseWhenMoved(const WatchedFolder& id, const std::string& name, int ownOpens) {
        const std::lock_guard lock(m_mutex);
        drain();
        m_justReadAfterMove = true;
        Folder* f = find(id);
        if (!f)
            return false;
        auto& movedOut = f->movedOut;
        const auto it = movedOut.find(name);
        if (it == movedOut.end())
            return false;
        if (it->second.opens > ownOpens || it->second.written)
            return true;
        movedOut.erase(it);
        return false;
    }

    // After a move was undone: the name is what it was before it.
    void movedBack(const WatchedFolder& id, const std::string& name) {
        const std::lock_guard lock(m_mutex);
        drain(); // the undo's own arrival, which knows nothing of the file
        Folder* f = find(id);
        if (!f)
            return;
        if (const auto it = f->movedOut.find(name); it != f->movedOut.end()) {
            f->names[name] = it->second;
            f->movedOut.erase(it);
        }
    }

  private:
    struct Folder {
        FolderKey key;
        bool local{false};
        UtcTime heardSince; // every event from then on was read
        std::map<std::string, NameState> names;
        std::map<std::string, NameState> movedOut; // as each was when it went
        // Names changed since the listing began; none kept: any may have.
        std::optional<std::set<std::string>> changed;
    };

    // Under the lock.
    Folder* find(const WatchedFolder& id) {
        const auto folder = m_byFolder.find({id.dev, id.ino});
        return folder == m_byFolder.end() ? nullptr : &m_folders[folder->second];
    }

    static Use useIn(const Folder& f, const std::string& name, int ownOpens) {
        const auto it = f.names.find(name);
        if (it == f.names.end())
            return Use::Unknown;
        const NameState& s = it->second;
        return s.opens > ownOpens || s.written ? Use::InUse : Use::Unknown;
    }

    void readUntilStopped() {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            {
                const std::lock_guard lock(m_mutex);
                drain();
            }
            // Events are taken in batches: a sweep renames thousands of
            // pictures, and a wake-up for each would cost more than the
            // rename. The queue holds far more than a pause's worth.
            pollfd stop = {m_stop, POLLIN, 0};
            if (::poll(&stop, 1, kBatchMs) > 0)
                return;
        }
    }

    // Under the lock.
    void drain() {
        readInotifyEvents(m_fd, [this](const inotify_event& e) { handle(e); });
        m_justReadAfterMove = false;
    }

    void handle(const inotify_event& e) {
        if (e.mask & IN_Q_OVERFLOW) {
            // Every file's count may be wrong: back to Unknown until it closes,
            // and what was lost is heard of from now on only.
            for (auto& [wd, folder] : m_folders) {
                folder.names.clear();
                folder.movedOut.clear();
                folder.changed.reset();
                folder.heardSince = wallClock();
            }
            m_moving.clear();
            return;
        }
        const auto f = m_folders.find(e.wd);
        if (f == m_folders.end())
            return;
        if (e.mask & IN_IGNORED) {
            m_byFolder.erase(f->second.key);
            m_folders.erase(f);
            return;
        }
        if (e.len == 0 || (e.mask & IN_ISDIR))
            return;
        const std::string name(e.name, ::strnlen(e.name, e.len));
        if (auto& changed = f->second.changed; changed && (e.mask & kChangeMask)) {
            changed->insert(name);
            if (changed->size() > kMostChangedNames)
                changed.reset();
        }
        auto& names = f->second.names;
        if (e.mask & IN_MOVED_FROM) {
            NameState state;
            if (const auto it = names.find(name); it != names.end()) {
                state = it->second;
                names.erase(it);
            }
            if (state.opens > 0 || state.written)
                m_moving[e.cookie] = state;
            if (f->second.movedOut.size() > 1024)
                f->second.movedOut.clear();
            f->second.movedOut[name] = state;
            return;
        }
        if (e.mask & IN_MOVED_TO) {
            // Moved within a watched folder, a file keeps what is known of it.
            const auto moved = m_moving.find(e.cookie);
            if (moved != m_moving.end()) {
                names[name] = moved->second;
                m_moving.erase(moved);
            } else {
                names.erase(name);
            }
            return;
        }
        if (e.mask & IN_DELETE) {
            names.erase(name);
            return;
        }
        if (!(e.mask & (IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)))
            return;
        const bool opensOrWrites = e.mask & (IN_OPEN | IN_MODIFY);
        const auto it = opensOrWrites ? names.try_emplace(name).first : names.find(name);
        if (it == names.end())
            return; // a close of an open from before the watch: nothing known
        NameState& s = it->second;
        if (e.mask & IN_OPEN)
            ++s.opens;
        if (e.mask & IN_MODIFY)
            s.written = true;
        if (e.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
            s.opens = std::max(0, s.opens - 1);
        // Only a writer's close ends "written": a reader's (this program's
        // own look) says nothing of a writer that opened before the watch.
        if (e.mask & IN_CLOSE_WRITE)
            s.written = false;
        if (s.opens == 0 && !s.written)
            names.erase(it);
        if (m_moving.size() > 1024) // a move out of the watched folders never ends
            m_moving.clear();
    }

    int m_fd{-1};
    int m_stop{-1};
    std::thread m_reader;
    std::mutex m_mutex;
    std::map<FolderKey, int> m_byFolder;
    std::map<int, Folder> m_folders; // by watch
    std::map<std::uint32_t, NameState> m_moving;
    bool m_justReadAfterMove{false};
    std::map<dev_t, bool> m_localByDevice;
};

// One per process, never destroyed: its reader ends with the process. A
// child made by fork() has no reader thread, so it makes its own (told by
// a fork handler rather than by asking the process id at every question).
std::atomic<OpenFilesWatch*> g_watch{nullptr};

OpenFilesWatch& instance() {
    static std::mutex guard;
    static const bool forkHandled = [] {
        // A forked child's copy is left as it is.
        return ::pthread_atfork(nullptr, nullptr, [] { g_watch.store(nullptr); }) == 0;
    }();
    (void)forkHandled;
    if (OpenFilesWatch* w = g_watch.load())
        return *w;
    const std::lock_guard lock(guard);
    if (!g_watch.load())
        g_watch = new OpenFilesWatch;
    return *g_watch.load();
}

AskedHook& askedHook() {
    static AskedHook hook;
    return hook;
}

} // namespace

void setAskedHookForTests(AskedHook hook) {
    askedHook() = std::move(hook);
}

std::optional<WatchedFolder> watchForOpenFiles(int dirFd) {
    return instance().watch(dirFd);
}

Use useOf(const WatchedFolder& folder, const std::string& name, int ownOpens) {
    const Use use = instance().useOf(folder, name, ownOpens);
    if (askedHook())
        askedHook()(name, ownOpens, false);
    return use;
}

void listingBegins(const WatchedFolder& folder) {
    instance().listingBegins(folder);
}

NameNews newsOf(const WatchedFolder& folder, const std::string& name, int ownOpens) {
    const NameNews news = instance().newsOf(folder, name, ownOpens);
    if (askedHook())
        askedHook()(name, ownOpens, false);
    return news;
}

bool wasInUseWhenMoved(const WatchedFolder& folder, const std::string& name, int ownOpens) {
    if (askedHook())
        askedHook()(name, ownOpens, true);
    return instance().wasInUseWhenMoved(folder, name, ownOpens);
}

void movedBack(const WatchedFolder& folder, const std::string& name) {
    instance().movedBack(folder, name);
}

} // namespace tq::fs::posix
