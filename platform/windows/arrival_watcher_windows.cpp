/*
 * Reports names that match a pattern when they appear or are written in a set of folders, using
 * ReadDirectoryChangesW and one worker thread. The worker's loop owns the Watch objects, which are
 * touched on that thread only. setFolders hands it a new list under m_mutex, wakes it and blocks
 * until watchAll has answered. A finished request goes through takeChanges, which posts the names
 * and asks for the next changes, while a folder without a running request is tried again after a
 * second with no event. Signals are queued to the thread the watcher lives in.
 */
#include "platform/arrival_watcher.h"
#include "platform/wildcard.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_path.h"

#include <QMetaObject>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <windows.h>

namespace tq {
namespace {

// Names that come or go, and writes: the system tells no close, so a write
// stands for "may have arrived"; the update looks at whether it is whole.
constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
// A missing or vanished folder is looked for this often.
constexpr DWORD kLookAgainMs = 1000;
constexpr DWORD kBufferBytes = 64 * 1024;

// One folder and its outstanding request. The system writes into buffer and overlapped until that
// request ends, so the object must keep its address meanwhile; holding it by unique_ptr lets the
// list grow without moving it.
struct Watch {
    // Index in the list given to setFolders, sent with the signals; it can differ from the
    // position among the watches.
    int stream{0};
    std::wstring path;
    HANDLE folder{INVALID_HANDLE_VALUE};
    HANDLE event{nullptr};
    OVERLAPPED overlapped{};
    // DWORD elements give the alignment ReadDirectoryChangesW needs: 65536 / 4 = 16384 of them.
    std::vector<DWORD> buffer = std::vector<DWORD>(kBufferBytes / sizeof(DWORD));
    // True while a request is outstanding; run waits only on the events of such watches.
    bool watching{false};

    Watch() = default;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() { stop(); }

    void stop() {
        if (folder != INVALID_HANDLE_VALUE) {
            ::CancelIoEx(folder, &overlapped);
            DWORD ignored = 0;
            // Cancelling does not wait by itself. This call blocks (TRUE) until the system has
            // finished with buffer and overlapped, which may be freed right after. With no request
            // outstanding there is nothing to wait for.
            if (watching)
                ::GetOverlappedResult(folder, &overlapped, &ignored, TRUE);
            ::CloseHandle(folder);
        }
        folder = INVALID_HANDLE_VALUE;
        watching = false;
        if (event)
            ::CloseHandle(event);
        event = nullptr;
    }

    // Opens the folder and asks for its next changes; false with the error.
    bool start(DWORD& error) {
        stop();
        folder = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                               nullptr);
        if (folder == INVALID_HANDLE_VALUE) {
            error = ::GetLastError();
            return false;
        }
        event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!event || !ask()) {
            // Read before stop(), whose own calls can change the last error.
            error = ::GetLastError();
            stop();
            return false;
        }
        return true;
    }

    // Issues one request, for the folder without its subfolders. Folder and event must be open and
    // the previous request finished, because overlapped is cleared and the buffer used again.
    bool ask() {
        ::ResetEvent(event);
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        watching = ::ReadDirectoryChangesW(folder, buffer.data(), kBufferBytes, FALSE, kFilter,
                                           nullptr, &overlapped, nullptr);
        return watching;
    }
};

// Errors that mean there is no such folder for now, ERROR_DIRECTORY being a path that names
// something else. watchAll does not report these; the folder is looked for again.
bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_DIRECTORY;
}

class WindowsWatcher : public ArrivalWatcher {
  public:
    WindowsWatcher(const QByteArray& pattern, QObject* parent)
        : ArrivalWatcher(parent), m_pattern(pattern),
          m_wake(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        // Started in the body, when the members that run uses are already built.
        m_thread = std::thread([this] { run(); });
    }

    ~WindowsWatcher() override {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        ::SetEvent(m_wake);
        // Joined before m_wake is closed, because run waits on it. The watches are local to run,
        // so they are stopped on the worker as it returns.
        m_thread.join();
        ::CloseHandle(m_wake);
    }

    Status setFolders(const QByteArrayList& folders) override {
        std::promise<Status> done;
        std::future<Status> result = done.get_future();
        {
            const std::lock_guard lock(m_mutex);
            // Setting the same list again makes watchAll announce folders that were unwatched and
            // now can be watched. A different list starts without such signals.
            m_tell = folders == m_folders;
            m_folders = folders;
            m_pending = std::move(done);
            m_refresh = true;
        }
        ::SetEvent(m_wake);
        // Waits for the worker to try the whole list, so a failure to open a folder reaches the
        // caller as the return value.
        return result.get();
    }

  private:
    void run() {
        std::vector<std::unique_ptr<Watch>> watches;
        for (;;) {
            bool refresh = false, tell = false;
            QByteArrayList folders;
            std::promise<Status> pending;
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                if (m_refresh) {
                    refresh = true;
                    tell = m_tell;
                    folders = m_folders;
                    pending = std::move(m_pending);
                    m_refresh = false;
                }
            }
            if (refresh)
                pending.set_value(watchAll(folders, tell, watches));

            // Both lists keep the same order, with the wake event at 0. If the second of three
            // watches is missing, waitOn holds wake, first, third, and got == 2 picks the third
            // through byIndex.
            std::vector<HANDLE> waitOn{m_wake};
            std::vector<Watch*> byIndex{nullptr};
            bool anyMissing = false;
            for (const auto& w : watches) {
                if (w->watching) {
                    waitOn.push_back(w->event);
                    byIndex.push_back(w.get());
                } else {
                    anyMissing = true;
                }
            }
            // Without a missing folder there is nothing to poll for, so the wait has no limit.
            // Index 0 needs no branch: the loop starts over and reads the flags under the lock.
            const DWORD got = ::WaitForMultipleObjects(DWORD(waitOn.size()), waitOn.data(), FALSE,
                                                       anyMissing ? kLookAgainMs : INFINITE);
            if (got == WAIT_TIMEOUT) {
                for (const auto& w : watches) {
                    DWORD error = 0;
                    if (!w->watching && w->start(error))
                        post([this, s = w->stream] { emit folderReturned(s); });
                }
            } else if (got > WAIT_OBJECT_0 && got < WAIT_OBJECT_0 + waitOn.size()) {
                takeChanges(*byIndex[got - WAIT_OBJECT_0]);
            }
        }
    }

    Status watchAll(const QByteArrayList& folders, bool tell,
                    std::vector<std::unique_ptr<Watch>>& watches) {
        // Which streams were being watched, noted before the old watches are destroyed.
        std::vector<bool> before(size_t(folders.size()), false);
        for (const auto& w : watches)
            if (tell && size_t(w->stream) < before.size())
                before[size_t(w->stream)] = w->watching;
        watches.clear();
        std::optional<Failure> first;
        for (int i = 0; i < folders.size(); ++i) {
            auto w = std::make_unique<Watch>();
            w->stream = i;
            if (!fs::windows::widePath(folders[i], w->path))
                continue;
            DWORD error = 0;
            if (w->start(error)) {
                if (tell && !before[size_t(i)])
                    post([this, i] { emit folderReturned(i); });
            } else if (!isMissing(error) && !first) {
                // The first such error becomes the answer, but the loop goes on, so the other
                // folders are still watched.
                first = fs::windows::failure(error,
                                             QStringLiteral("Cannot watch \"%1\" for new pictures")
                                                 .arg(QString::fromUtf8(folders[i])));
            }
            // Kept even when start failed: with watching false, run tries it again later.
            watches.push_back(std::move(w));
        }
        if (first)
            return *first;
        return {};
    }

    void takeChanges(Watch& w) {
        DWORD bytes = 0;
        // The event is already signalled, so this fetches the result without waiting (FALSE).
        const bool ok = ::GetOverlappedResult(w.folder, &w.overlapped, &bytes, FALSE);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        w.watching = false;
        if (ok && bytes == 0) {
            // More changes than the buffer held: any name may be new.
            post([this] { emit overflowed(); });
        } else if (ok) {
            const auto* base = reinterpret_cast<const char*>(w.buffer.data());
            // Records are chained by byte distance from one to the next, and a distance of 0 marks
            // the last.
            for (DWORD offset = 0;;) {
                const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
                const bool arriving = info->Action == FILE_ACTION_ADDED ||
                                      info->Action == FILE_ACTION_MODIFIED ||
                                      info->Action == FILE_ACTION_RENAMED_NEW_NAME;
                if (arriving) {
                    // FileName has no terminating null and its length is in bytes: "a.jpg" gives
                    // 10, and 10 / 2 = 5 characters. The copy also outlives the buffer, which the
                    // queued call needs.
                    const QByteArray name =
                        QString::fromWCharArray(info->FileName,
                                                int(info->FileNameLength / sizeof(wchar_t)))
                            .toUtf8();
                    if (wildcardMatch(m_pattern, name))
                        post([this, s = w.stream, name] { emit arrived(s, name); });
                }
                if (info->NextEntryOffset == 0)
                    break;
                offset += info->NextEntryOffset;
            }
        } else if (error == ERROR_NOTIFY_ENUM_DIR) {
            post([this] { emit overflowed(); });
        }
        if (!ok && error != ERROR_NOTIFY_ENUM_DIR) {
            w.stop(); // the folder went: looked for until it is back
            return;
        }
        // Asked only after the names are copied out, since the new request fills the same buffer.
        // If asking fails, the watch is stopped and joins those tried again each second.
        if (!w.ask())
            w.stop();
    }

    // Runs f later in this object's thread. Calls still queued when the object is destroyed are
    // dropped by Qt, so capturing this is fine.
    template <class F> void post(F&& f) {
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
    }

    const QByteArray m_pattern;
    const HANDLE m_wake;
    // Guards the folder list, the promise and the three flags, which setFolders or the destructor
    // write and run reads.
    std::mutex m_mutex;
    QByteArrayList m_folders;
    std::promise<Status> m_pending;
    bool m_refresh{false};
    bool m_tell{false};
    bool m_stopping{false};
    std::thread m_thread;
};

} // namespace

Result<std::unique_ptr<ArrivalWatcher>> makeArrivalWatcher(const QByteArray& pattern,
                                                           QObject* parent) {
    return std::unique_ptr<ArrivalWatcher>(new WindowsWatcher(pattern, parent));
}

} // namespace tq
