#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "platform/wildcard.h"
#include "platform/windows/folder_handle.h"
#include "platform/windows/picture_memory.h"
#include "platform/windows/share_modes.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_path.h"
#include "platform/windows/yielding_read.h"

#include <QRandomGenerator>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace tq::fs {
namespace {

using windows::FileState;
using windows::isAFolder;
using windows::lastFailure;
using windows::notAFolder;
using windows::notAllowedHere;
using windows::notOpen;

// Our own opens share everything: an uploader or a web server never finds
// a file locked because of us.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using Handle = windows::UniqueHandle;

bool isLink(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The platform's own rule for wildcards: hidden and system files are not
// listed, as a folder listing leaves them out.
bool listed(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

// Every entry of `folder` (a wide path ending in "\"), "." and ".." aside.
template <class Visit> bool forEachEntry(const std::wstring& folder, const Visit& visit) {
    WIN32_FIND_DATAW data{};
    // No short names: "*.jpg" must not match "photo.jpeg" through "PHOTO~1.JPG".
    const HANDLE find =
        ::FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    do {
        const std::wstring_view name(data.cFileName);
        if (name != L"." && name != L"..")
            visit(data);
    } while (::FindNextFileW(find, &data));
    const DWORD error = ::GetLastError();
    ::FindClose(find);
    return error == ERROR_NO_MORE_FILES;
}

std::wstring withSlash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

// Where an open folder is now, whatever its path said when it was opened.
std::wstring pathOf(HANDLE folder, const QByteArray& given) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(folder, path.data(), DWORD(path.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            break;
        if (n < path.size()) {
            path.resize(n);
            return withSlash(path);
        }
        path.resize(n + 1);
    }
    std::wstring p;
    return windows::widePath(given, p) ? withSlash(p) : std::wstring();
}

// A path relative to `base` (a folder with its "\"), or absolute.
bool resolveBeside(const std::wstring& base, const QByteArray& path, std::wstring& out) {
    if (isAbsolutePath(path))
        return windows::widePath(path, out);
    std::wstring rel;
    if (path.contains('\0') || !windows::widePath("C:\\" + path, rel))
        return false;
    // Resolved against a root of our own, then put beside `base`.
    out = base + rel.substr(std::wstring(L"\\\\?\\C:\\").size());
    return true;
}

// A source opened for reading, sharing everything, never through a link.
struct OpenSource {
    Handle file;
    FileState state;
};

Status openSource(const std::wstring& path, OpenSource& src, DWORD access = GENERIC_READ) {
    src.file.reset(::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                 nullptr));
    if (!src.file.valid())
        return lastFailure();
    if (!windows::stateOf(src.file.get(), src.state))
        return lastFailure();
    if (isLink(src.state.attributes))
        return notAllowedHere(); // a link in a stream folder is never followed
    if (isFolder(src.state.attributes))
        return isAFolder();
    return {};
}

bool writeAll(HANDLE file, const char* data, std::int64_t size) {
    while (size > 0) {
        const DWORD chunk = DWORD(std::min<std::int64_t>(size, 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool copyBytes(HANDLE in, HANDLE out) {
    static thread_local std::string buffer(size_t(1) << 20, '\0');
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in, buffer.data(), DWORD(buffer.size()), &got, nullptr))
            return false;
        if (got == 0)
            return true;
        if (!writeAll(out, buffer.data(), got))
            return false;
    }
}

// Temporary files are named ".<name>.tq-" and six of these, so that the ones a
// crash left behind can be told from anything else.
constexpr wchar_t kTempTag[] = L".tq-";
constexpr std::size_t kTempRandomLength = 6;
constexpr char kTempAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

bool isLeftoverTemporaryName(std::wstring_view name) {
    const std::size_t tagLength = std::wstring_view(kTempTag).size();
    const std::size_t tail = tagLength + kTempRandomLength;
    if (name.size() < 1 + tail || name.front() != L'.' ||
        name.substr(name.size() - tail, tagLength) != kTempTag)
        return false;
    for (const wchar_t c : name.substr(name.size() - kTempRandomLength))
        if (c > 0x7f || std::string_view(kTempAlphabet).find(char(c)) == std::string_view::npos)
            return false;
    return true;
}

// A file being built beside its final name; removed unless committed.
class TempFile {
  public:
    ~TempFile() { discard(); }
    bool create(const std::wstring& folder, const std::wstring& name) {
        std::wstring base = name.substr(0, 200);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::wstring suffix;
            for (std::size_t i = 0; i < kTempRandomLength; ++i)
                suffix += wchar_t(kTempAlphabet[QRandomGenerator::global()->bounded(
                    int(sizeof kTempAlphabet - 1))]);
            const std::wstring candidate = folder + L"." + base + kTempTag + suffix;
            // Read too: a copied picture is checked before it counts.
            m_file.reset(::CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                       nullptr));
            if (m_file.valid()) {
                m_path = candidate;
                return true;
            }
            if (::GetLastError() != ERROR_FILE_EXISTS)
                return false;
        }
        return false;
    }
    bool created() const { return !m_path.empty(); }
    HANDLE handle() const { return m_file.get(); }
    const std::wstring& path() const { return m_path; }
    bool close() { return m_file.close(); }
    void committed() { m_path.clear(); }
    void discard() {
        m_file.reset();
        if (!m_path.empty())
            ::DeleteFileW(m_path.c_str());
        m_path.clear();
    }

  private:
    Handle m_file;
    std::wstring m_path;
};

// How long a page held open by a web server (without delete sharing) is
// waited for before it is written in place.
constexpr int kReplaceAttempts = 10;
constexpr DWORD kReplacePauseMs = 50;

bool busy(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
           error == ERROR_USER_MAPPED_FILE;
}

// A file marked read-only was so marked on purpose.
Status writableFile(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return windows::failure(ERROR_ACCESS_DENIED);
    if (isFolder(attributes))
        return isAFolder();
    // What the file's security allows this user; a sharing conflict is a
    // web server reading it, which the replacement waits for.
    const Handle probe(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!probe.valid() && ::GetLastError() != ERROR_SHARING_VIOLATION)
        return lastFailure();
    return {};
}

// New content for a file: a temporary file beside it, renamed over it. A
// link in the place of the file is replaced itself: what it points at is
// never written.
class Replacement {
  public:
    explicit Replacement(const QByteArray& shownPath)
        : m_createError(
              QStringLiteral("Unable to create file \"%1\"").arg(QString::fromUtf8(shownPath))) {}

    Status open(const QByteArray& path) {
        if (!windows::widePath(path, m_path))
            return notAllowedHere(m_createError);
        const std::wstring folder = windows::folderOf(m_path);
        const std::wstring name = m_path.substr(folder.size());
        WIN32_FILE_ATTRIBUTE_DATA data{};
        m_exists = ::GetFileAttributesExW(m_path.c_str(), GetFileExInfoStandard, &data);
        if (!m_exists && ::GetLastError() != ERROR_FILE_NOT_FOUND)
            return lastFailure(m_createError);
        if (m_exists && !isLink(data.dwFileAttributes)) {
            if (auto writable = writableFile(m_path, data.dwFileAttributes); !writable) {
                Failure f = writable.failure();
                f.message = m_createError;
                return f;
            }
        }
        return m_tmp.create(folder, name) ? Status{} : lastFailure(m_createError);
    }

    HANDLE handle() const { return m_tmp.handle(); }

    Status commit(bool flush) {
        const QString writeError = QStringLiteral("Stream write error");
        if (flush && !::FlushFileBuffers(m_tmp.handle()))
            return lastFailure(writeError);
        if (!m_tmp.close())
            return lastFailure(writeError);
        DWORD error = ERROR_SUCCESS;
        for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
            if (attempt > 0)
                ::Sleep(kReplacePauseMs);
            if (replace()) {
                m_tmp.committed();
                return {};
            }
            error = ::GetLastError();
            if (!busy(error))
                break;
        }
        if (busy(error) && m_exists)
            return writeInPlace(writeError);
        return windows::failure(error, m_createError);
    }

  private:
    // A rename over the old file. ReplaceFileW would keep its security as
    // well, but leaves backup files behind where it cannot finish (under
    // wine at every call); the new file takes the folder's inherited
    // permissions and the old file's attributes.
    bool replace() {
        const DWORD attributes = ::GetFileAttributesW(m_path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !isLink(attributes))
            ::SetFileAttributesW(m_tmp.path().c_str(),
                                 attributes &
                                     (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
        return ::MoveFileExW(m_tmp.path().c_str(), m_path.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }

    // A reader that shares no deleting keeps the name; one that shares
    // writing lets the content change under it. Not atomic, never lost:
    // the new content is still in the temporary file until this succeeds.
    Status writeInPlace(const QString& writeError) {
        Handle target(::CreateFileW(m_path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!target.valid())
            return lastFailure(m_createError);
        Handle source(::CreateFileW(m_tmp.path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        if (!source.valid() || !copyBytes(source.get(), target.get()) ||
            !::SetEndOfFile(target.get()) || !target.close())
            return lastFailure(writeError);
        return {};
    }

    QString m_createError;
    std::wstring m_path;
    bool m_exists{false};
    TempFile m_tmp;
};

DirEntry entryOf(const WIN32_FIND_DATAW& data) {
    const std::int64_t ns = windows::nanoseconds(data.ftLastWriteTime);
    EntryKind kind = isLink(data.dwFileAttributes)     ? EntryKind::Other
                     : isFolder(data.dwFileAttributes) ? EntryKind::Folder
                                                       : EntryKind::Regular;
    return DirEntry{windows::utf8Name(data.cFileName),
                    windows::seconds(ns),
                    ns,
                    (std::int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                    kind,
                    std::nullopt}; // the listing tells no change time
}

// The path of the entry `name` of an open folder.
Status entryPath(const FolderHandle* folder, const QByteArray& given, const QByteArray& name,
                 std::wstring& path) {
    std::wstring n;
    if (!folder)
        return windows::missing();
    if (!windows::wideName(name, n))
        return notAllowedHere();
    path = pathOf(folder->get(), given) + n;
    return {};
}

HANDLE openFolderHandle(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool attributesOf(const QByteArray& path, DWORD& attributes) {
    std::wstring p;
    if (!windows::widePath(path, p))
        return false;
    attributes = ::GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool folderExists(const QByteArray& path) {
    DWORD a = 0;
    return attributesOf(path, a) && isFolder(a);
}

bool fileExists(const QByteArray& path) {
    DWORD a = 0;
    return attributesOf(path, a) && !isFolder(a);
}

Folder::Folder(const QByteArray& path) : m_path(path) {
    std::wstring p;
    if (!windows::widePath(path, p)) {
        m_opened = notAllowedHere();
        return;
    }
    const HANDLE h = openFolderHandle(p);
    if (h == INVALID_HANDLE_VALUE)
        m_opened = windows::lastFailure();
    else
        m_handle = std::make_unique<FolderHandle>(h);
}

Folder::~Folder() = default;

std::vector<DirEntry> Folder::list(const QByteArray& pattern) const {
    std::vector<DirEntry> entries;
    if (!m_handle)
        return entries;
    forEachEntry(pathOf(m_handle->get(), m_path), [&](const WIN32_FIND_DATAW& d) {
        if (!listed(d.dwFileAttributes))
            return;
        DirEntry e = entryOf(d);
        if (wildcardMatch(pattern, e.name))
            entries.push_back(std::move(e));
    });
    return entries;
}

Status Folder::moveEntry(const DirEntry& entry, const QByteArray& destination,
                         std::int64_t nowUtc) const {
    if (!m_handle)
        return notOpen();
    std::wstring d;
    if (!resolveBeside(pathOf(m_handle->get(), m_path), destination, d))
        return notAllowedHere();
    const std::wstring dir = windows::folderOf(d);
    return moveTo(entry, dir, d.substr(dir.size()), nowUtc);
}

Status Folder::moveInto(const DirEntry& entry, const QByteArray& folder,
                        std::int64_t nowUtc) const {
    if (!m_handle)
        return notOpen();
    std::wstring dir, name;
    if (!resolveBeside(pathOf(m_handle->get(), m_path), folder, dir) ||
        !windows::wideName(entry.name, name))
        return notAllowedHere();
    return moveTo(entry, withSlash(dir), name, nowUtc);
}

Status Folder::moveTo(const DirEntry& entry, const NativeString& destDir,
                      const NativeString& destName, std::int64_t nowUtc) const {
    std::wstring n;
    if (!m_handle)
        return notOpen();
    if (entry.kind != EntryKind::Regular)
        return entry.kind == EntryKind::Folder ? isAFolder() : notAllowedHere();
    if (!windows::wideName(entry.name, n) || destName.empty())
        return notAllowedHere();
    const DWORD destAttributes = ::GetFileAttributesW(destDir.c_str());
    if (destAttributes == INVALID_FILE_ATTRIBUTES)
        return lastFailure();
    if (!isFolder(destAttributes))
        return notAFolder();
    const std::wstring from = pathOf(m_handle->get(), m_path) + n;
    const std::wstring to = destDir + destName;
    // Deleting rights for the rename; a writer that shares no deleting
    // makes this open fail, which tells that it is at work.
    OpenSource source;
    if (auto opened = openSource(from, source, GENERIC_READ | DELETE); !opened)
        return opened.failure().why == Why::BeingWritten ? refusal(Verdict::BeingWritten) : opened;
    windows::HandleProbe probe(source.file.get());
    if (quietFor(entry.mtimeNs, nowUtc, kSettledSeconds)) {
        if (!sameAsListed(windows::versionOf(source.state), entry))
            return refusal(Verdict::BeingWritten);
    } else if (const Verdict v = beforeRename(probe, entry, nowUtc); v != Verdict::Take) {
        return refusal(v);
    }
    // Renamed through the handle: the very file looked at moves, whatever
    // took its name meanwhile.
    std::vector<char> info(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), rename->FileName);
    if (::SetFileInformationByHandle(source.file.get(), FileRenameInfo, rename, DWORD(info.size())))
        return {};
    if (::GetLastError() != ERROR_NOT_SAME_DEVICE)
        return lastFailure();
    // Another volume: the copy lands whole, with the picture's time, before
    // the original goes, and only while it is the file copied.
    const FileVersion before = windows::versionOf(source.state);
    if (const Verdict v = beforeCopy(probe, before, nowUtc, Purpose::MoveAcross);
        v != Verdict::Take)
        return refusal(v);
    TempFile tmp;
    if (!tmp.create(destDir, destName))
        return lastFailure();
    const FILETIME written = windows::fileTime(source.state.mtimeNs);
    if (!copyBytes(source.file.get(), tmp.handle()) ||
        !::SetFileTime(tmp.handle(), nullptr, nullptr, &written))
        return lastFailure();
    windows::HandleProbe copy(tmp.handle());
    if (const Verdict v = afterCopy(probe, before, copy, nowUtc, Purpose::MoveAcross);
        v != Verdict::Take)
        return refusal(v);
    FileState now;
    if (!windows::stateOf(source.file.get(), now) || now.ctimeNs != source.state.ctimeNs)
        return refusal(Verdict::BeingWritten);
    if (!tmp.close() || !::MoveFileExW(tmp.path().c_str(), to.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastFailure();
    tmp.committed();
    FILE_DISPOSITION_INFO gone{TRUE};
    return ::SetFileInformationByHandle(source.file.get(), FileDispositionInfo, &gone, sizeof gone)
               ? Status{}
               : lastFailure();
}

Status Folder::checkFolder(const QByteArray& path) const {
    if (!m_handle)
        return notOpen();
    std::wstring p;
    if (!resolveBeside(pathOf(m_handle->get(), m_path), path, p))
        return notAllowedHere();
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastFailure();
    return isFolder(attributes) ? Status{} : notAFolder();
}

// Where no oplock lets an open of ours yield, a picture published before and
// written again within the quiet time is an uploader sending its one name
// again, likely soon once more: it is not opened until it stays quiet, so
// that uploader's next open, which may share nothing, never meets ours.
bool sentAgainJustNow(const std::wstring& path, const FileState& state, std::int64_t nowUtc) {
    return windows::oplocksRefusedOn(state.volume) && windows::publishedFrom(path) &&
           !quietFor(state.mtimeNs, nowUtc, kQuietSeconds);
}

Result<Look> Folder::look(const QByteArray& name, std::int64_t nowUtc) const {
    std::wstring path;
    if (auto named = entryPath(m_handle.get(), m_path, name, path); !named)
        return named.failure();
    windows::dropRead(path);
    FileState state;
    if (auto known = windows::stateByAttributes(path, state); !known)
        return known.failure();
    if (windows::publishedUnchanged(path, state))
        return Look::Picture;
    if (sentAgainJustNow(path, state, nowUtc))
        return Look::Unfinished;
    windows::PictureBytes read;
    if (auto opened = windows::readYielding(path, state, read); !opened) {
        // A writer that shares nothing is at work on it: an upload under way.
        if (opened.failure().why == Why::BeingWritten)
            return Look::Unfinished;
        return opened.failure();
    }
    windows::keepRead(path, read);
    return lookAt(windows::shapeOf(read.bytes), read.state.mtimeNs, nowUtc);
}

Result<CopiedFacts> Folder::publish(const QByteArray& name, const QByteArray& dst,
                                    std::int64_t nowUtc) const {
    std::wstring path, copy;
    if (auto named = entryPath(m_handle.get(), m_path, name, path); !named)
        return named.failure();
    if (!windows::widePath(dst, copy))
        return notAllowedHere();
    // What the look before read serves; else the copy may already hold
    // this very picture, with nothing to open.
    windows::PictureBytes read;
    FileState copyState;
    if (auto kept = windows::takeRead(path)) {
        read = std::move(*kept);
    } else {
        FileState state;
        if (auto known = windows::stateByAttributes(path, state); !known)
            return known.failure();
        if (windows::stateByAttributes(copy, copyState))
            if (const auto held = windows::copyStillHolds(path, state, copy, copyState))
                return *held;
        if (sentAgainJustNow(path, state, nowUtc))
            return refusal(Verdict::BeingWritten);
        if (auto opened = windows::readYielding(path, state, read); !opened)
            return opened.failure().why == Why::BeingWritten ? refusal(Verdict::BeingWritten)
                                                             : opened.failure();
    }
    // Read whole while no writer could have it open: the bytes alone tell.
    if (const Verdict v = ofCopy(windows::shapeOf(read.bytes), read.bytes.size(),
                                 read.state.mtimeNs, nowUtc, Purpose::Publish);
        v != Verdict::Take)
        return refusal(v);
    Replacement out(dst);
    if (auto opened = out.open(dst); !opened)
        return opened.failure();
    FileState written;
    if (!writeAll(out.handle(), read.bytes.constData(), read.bytes.size()) ||
        !windows::stateOf(out.handle(), written) || written.size != read.state.size)
        return lastFailure(QStringLiteral("Stream write error"));
    if (auto committed = out.commit(false); !committed)
        return committed.failure();
    const std::int64_t ns = read.state.mtimeNs;
    const CopiedFacts facts{windows::seconds(ns), ns, read.state.size};
    if (windows::stateByAttributes(copy, copyState))
        windows::rememberPublished(path, read.state, copy, copyState, facts);
    return facts;
}

bool deleteFile(const QByteArray& path) {
    std::wstring p;
    return windows::widePath(path, p) && ::DeleteFileW(p.c_str());
}

Result<std::int64_t> lastWriteTime(const QByteArray& path) {
    const QString message =
        QStringLiteral("Cannot read the last-write time of \"%1\"").arg(QString::fromUtf8(path));
    std::wstring p;
    if (!windows::widePath(path, p))
        return notAllowedHere(message);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data))
        return lastFailure(message);
    const std::int64_t ns = windows::nanoseconds(data.ftLastWriteTime);
    return windows::seconds(ns);
}

Status saveLines(const QByteArray& path, const QByteArrayList& lines, Durability durability) {
    const QByteArray data = linesText(lines);
    Replacement out(path);
    if (auto opened = out.open(path); !opened)
        return opened;
    if (!writeAll(out.handle(), data.constData(), data.size()))
        return lastFailure(QStringLiteral("Stream write error"));
    return out.commit(durability == Durability::AtomicAndFlushed);
}

Status checkWritable(const QByteArray& path) {
    std::wstring p;
    if (!windows::widePath(path, p))
        return notAllowedHere();
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return {};
        return windows::failure(error);
    }
    if (isLink(attributes))
        return {}; // the link itself is replaced
    return writableFile(p, attributes);
}

int removeLeftoverTemporaries(const QByteArray& folder) {
    std::wstring p;
    if (!windows::widePath(folder, p))
        return 0;
    p = withSlash(p);
    std::vector<std::wstring> leftovers;
    forEachEntry(p, [&](const WIN32_FIND_DATAW& d) {
        // Only plain files: a folder or link of that name is someone else's.
        if (!isFolder(d.dwFileAttributes) && !isLink(d.dwFileAttributes) &&
            isLeftoverTemporaryName(d.cFileName))
            leftovers.emplace_back(d.cFileName);
    });
    int removed = 0;
    for (const std::wstring& name : leftovers)
        if (::DeleteFileW((p + name).c_str()))
            ++removed;
    return removed;
}

Result<QByteArray> readWholeFile(const QByteArray& path) {
    std::wstring p;
    if (!windows::widePath(path, p))
        return notAllowedHere();
    const Handle file(::CreateFileW(p.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        return lastFailure();
    QByteArray data;
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buf, sizeof buf, &got, nullptr))
            return lastFailure();
        if (got == 0)
            return data;
        data.append(buf, got);
    }
}

} // namespace tq::fs
