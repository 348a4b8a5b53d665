#include "platform/windows/yielding_read.h"
#include "platform/windows/system_error.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include <winioctl.h>

namespace tq::fs::windows {
namespace {

// Not in the headers for Windows 7, which has no CreateFile2.
constexpr DWORD kFlagOpenRequiringOplock = 0x00040000;
constexpr DWORD kErrorCannotBreakOplock = 802;
struct CreateFile2Parameters {
    DWORD dwSize;
    DWORD dwFileAttributes;
    DWORD dwFileFlags;
    DWORD dwSecurityQosFlags;
    LPSECURITY_ATTRIBUTES lpSecurityAttributes;
    HANDLE hTemplateFile;
};
using CreateFile2Call = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, DWORD, CreateFile2Parameters*);

// Readers may share it; a writer, or one who would delete it, may not.
constexpr DWORD kShareNoWriters = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr DWORD kFlags =
    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OVERLAPPED;
constexpr DWORD kChunk = 1 << 20;

CreateFile2Call createFile2() {
    static const auto call = reinterpret_cast<CreateFile2Call>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CreateFile2")));
    return call;
}

// The open and the oplock in one step where the system has CreateFile2:
// no uploader's open can fall between them. Another's oplock that this
// open would break is left alone: then a plain open, as anyone's.
HANDLE openForReading(const std::wstring& path) {
    if (const CreateFile2Call call = createFile2()) {
        CreateFile2Parameters p{sizeof p, 0,       kFlags | kFlagOpenRequiringOplock,
                                0,        nullptr, nullptr};
        const HANDLE h = call(path.c_str(), GENERIC_READ, kShareNoWriters, OPEN_EXISTING, &p);
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != kErrorCannotBreakOplock)
            return h;
    }
    return ::CreateFileW(path.c_str(), GENERIC_READ, kShareNoWriters, nullptr, OPEN_EXISTING,
                         kFlags, nullptr);
}

// Volumes whose file system has no oplocks (wine's, some network file
// systems): not asked again, which keeps the open shorter.
class NoOplocks {
  public:
    bool on(DWORD volume) {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_volumes.contains(volume);
    }
    void add(DWORD volume) {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_volumes.insert(volume);
    }

  private:
    std::mutex m_lock;
    std::set<DWORD> m_volumes;
};

NoOplocks noOplocks;

bool notSupported(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_INVALID_PARAMETER;
}

// An oplock request pending on a handle; its completion tells of a break.
// The system writes into it until the request completes, which closing the
// handle brings about.
struct OplockRequest {
    OVERLAPPED overlapped{};
    REQUEST_OPLOCK_INPUT_BUFFER in{};
    REQUEST_OPLOCK_OUTPUT_BUFFER out{};
    ~OplockRequest() {
        if (overlapped.hEvent)
            ::CloseHandle(overlapped.hEvent);
    }
};

// The handle, closed at once when an uploader's open breaks its oplock.
class YieldingHandle {
  public:
    explicit YieldingHandle(HANDLE h) : m_h(h) {}
    ~YieldingHandle() { close(); }
    YieldingHandle(const YieldingHandle&) = delete;
    YieldingHandle& operator=(const YieldingHandle&) = delete;
    HANDLE get() const { return m_h; }

    // Read and handle caching: a conflicting open breaks it, and waits for
    // this handle to close instead of failing. False where not granted, with
    // the system's reason as the last error.
    bool requestOplock() {
        auto request = std::make_unique<OplockRequest>();
        request->overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!request->overlapped.hEvent)
            return false;
        request->in.StructureVersion = REQUEST_OPLOCK_CURRENT_VERSION;
        request->in.StructureLength = sizeof request->in;
        request->in.RequestedOplockLevel = OPLOCK_LEVEL_CACHE_READ | OPLOCK_LEVEL_CACHE_HANDLE;
        request->in.Flags = REQUEST_OPLOCK_INPUT_FLAG_REQUEST;
        request->out.StructureVersion = REQUEST_OPLOCK_CURRENT_VERSION;
        request->out.StructureLength = sizeof request->out;
        // A granted oplock stays pending until it breaks.
        if (::DeviceIoControl(m_h, FSCTL_REQUEST_OPLOCK, &request->in, sizeof request->in,
                              &request->out, sizeof request->out, nullptr, &request->overlapped)) {
            ::SetLastError(ERROR_OPLOCK_NOT_GRANTED); // done at once: nothing held
            return false;
        }
        if (::GetLastError() != ERROR_IO_PENDING)
            return false;
        m_oplock = std::move(request);
        return true;
    }

    bool broken() const {
        return m_oplock && ::WaitForSingleObject(m_oplock->overlapped.hEvent, 0) == WAIT_OBJECT_0;
    }

    void close() {
        if (m_h == INVALID_HANDLE_VALUE)
            return;
        // An oplock not broken is let go of with its request; one broken is
        // acknowledged by the close, and the uploader's open goes on.
        if (m_oplock && !broken())
            ::CancelIoEx(m_h, &m_oplock->overlapped);
        ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        // The request is done by now; should it not be, its memory is left to
        // the system rather than freed under it.
        if (m_oplock && ::WaitForSingleObject(m_oplock->overlapped.hEvent, 10000) != WAIT_OBJECT_0)
            m_oplock.release();
        m_oplock.reset();
    }

  private:
    HANDLE m_h;
    std::unique_ptr<OplockRequest> m_oplock;
};

// Reads `count` bytes at `offset`; fewer only at the end of the file.
bool readChunk(HANDLE file, HANDLE event, std::int64_t offset, char* buffer, DWORD count,
               DWORD& got) {
    OVERLAPPED at{};
    at.Offset = DWORD(std::uint64_t(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
    at.hEvent = event;
    got = 0;
    if (::ReadFile(file, buffer, count, nullptr, &at) ||
        (::GetLastError() == ERROR_IO_PENDING && ::GetOverlappedResult(file, &at, &got, TRUE))) {
        ::GetOverlappedResult(file, &at, &got, FALSE);
        return true;
    }
    return ::GetLastError() == ERROR_HANDLE_EOF;
}

bool isLink(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Status checkKind(const FileState& state) {
    if (isLink(state.attributes))
        return notAllowedHere(); // a link in a stream folder is never followed
    if (state.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return isAFolder();
    return {};
}

} // namespace

Status readYielding(const std::wstring& path, const FileState& before, PictureBytes& out) {
    // One event a thread for the reads, made once.
    static thread_local const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return lastFailure();
    qsizetype at = 0;
    {
        YieldingHandle file(openForReading(path));
        if (file.get() == INVALID_HANDLE_VALUE)
            return lastFailure(); // a sharing violation is a writer at work
        // Refused (as wine refuses it), the open is only brief: nothing but
        // the reads happens while it is held.
        if (!noOplocks.on(before.volume) && !file.requestOplock() && notSupported(::GetLastError()))
            noOplocks.add(before.volume);
        // A byte more than the state said tells the end of the file.
        out.bytes.resize(qsizetype(before.size) + 1);
        for (;;) {
            if (file.broken())
                return refusal(Verdict::BeingWritten);
            const DWORD want = DWORD(std::min<qsizetype>(out.bytes.size() - at, kChunk));
            DWORD got = 0;
            if (!readChunk(file.get(), event, at, out.bytes.data() + at, want, got))
                return lastFailure();
            at += qsizetype(got);
            if (got < want || at == out.bytes.size())
                break;
        }
    }
    out.bytes.resize(at);
    // Unchanged from before the open to after it: what was read is that
    // version, whole, as no writer could open the file meanwhile.
    if (auto known = stateByAttributes(path, out.state); !known)
        return known;
    if (!sameVersion(before, out.state) || at != before.size)
        return refusal(Verdict::BeingWritten);
    return {};
}

bool oplocksRefusedOn(DWORD volume) {
    return noOplocks.on(volume);
}

Status stateByAttributes(const std::wstring& path, FileState& out) {
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastFailure();
    const bool known = stateOf(h, out);
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (!known)
        return failure(error);
    return checkKind(out);
}

} // namespace tq::fs::windows
