/*
 * Lists, looks up and deletes the regular files of one folder, which is held open from
 * construction on. Constructors report nothing: a failed opening leaves m_handle null, and each
 * public method tests for that before using it. Entries are reached through folderPath, which asks
 * the handle where the folder is now. The facts given by a listing or a lookup can be handed back
 * to removeIfUnchanged, which deletes only while write time and size still match.
 */
#include "platform/file_system.h"
#include "platform/picture_folder.h"
#include "platform/wildcard.h"
#include "platform/windows/folder_handle.h"
#include "platform/windows/share_modes.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_path.h"

#include <string>

namespace tq::fs {
namespace {

// The result ends in a backslash, so callers append a name or "*" directly. It is empty when
// neither the handle nor the given path yields one.
std::wstring folderPath(const FolderHandle& folder, const QByteArray& given) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(folder.get(), path.data(), DWORD(path.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            break;
        // A value not below the buffer's size is the length needed, so the loop goes round with a
        // larger buffer. It is a loop because the folder may be renamed to something longer
        // between two calls.
        if (n < path.size()) {
            path.resize(n);
            return path.back() == L'\\' ? path : path + L'\\';
        }
        path.resize(n + 1);
    }
    std::wstring p;
    if (!windows::widePath(given, p))
        return {};
    return p.back() == L'\\' ? p : p + L'\\';
}

// Any reparse point is excluded, so a symbolic link to a file does not count as regular.
bool regular(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

} // namespace

PictureFolder::PictureFolder(const QByteArray& path) : m_path(path) {
    std::wstring p;
    if (!windows::widePath(path, p))
        return;
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE h =
        ::CreateFileW(p.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, windows::kShareAll,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        m_handle = std::make_unique<FolderHandle>(h);
}

// Reached by its path here; only a folder whose parent could be opened.
PictureFolder::PictureFolder(const Folder& parent, const QByteArray&, const QByteArray& path)
    : PictureFolder(parent.isOpen() ? path : QByteArray()) {}

PictureFolder::~PictureFolder() = default;

Result<FolderFacts> PictureFolder::facts() const {
    const QString message = QStringLiteral("Unable to open \"%1\"").arg(QString::fromUtf8(m_path));
    if (!m_handle)
        return windows::failure(ERROR_PATH_NOT_FOUND, message);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(m_handle->get(), &info))
        return windows::lastFailure(message);
    // The write time is the folder's own, which on NTFS moves when entries are added, removed or
    // renamed.
    return FolderFacts{info.dwVolumeSerialNumber, windows::nanoseconds(info.ftLastWriteTime)};
}

// The listing gives no file index (no inode); removeIfUnchanged deletes
// through the handle it checked instead, which is the same file by
// construction.
Status PictureFolder::listRegularFiles(QByteArrayView pattern, const Visit& visit) const {
    const QString cannotList =
        QStringLiteral("Unable to list \"%1\"").arg(QString::fromUtf8(m_path));
    if (!m_handle)
        return windows::failure(ERROR_PATH_NOT_FOUND, cannotList);
    WIN32_FIND_DATAW data{};
    const HANDLE find =
        ::FindFirstFileExW((folderPath(*m_handle, m_path) + L"*").c_str(), FindExInfoBasic, &data,
                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return windows::lastFailure(cannotList);
    // visit runs while the search is still open, once for each file that passes the tests.
    do {
        const QByteArray name = windows::utf8Name(data.cFileName);
        if (regular(data.dwFileAttributes) &&
            (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0 &&
            wildcardMatch(pattern, name))
            visit(name, FileFacts{windows::nanoseconds(data.ftLastWriteTime),
                                  (std::int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                                  std::nullopt});
    } while (::FindNextFileW(find, &data));
    // The error is read before FindClose can overwrite it. FindNextFileW returns false at the end
    // as well as on failure, and only ERROR_NO_MORE_FILES means the listing is complete. On
    // failure, visit has already seen the earlier files.
    const DWORD error = ::GetLastError();
    ::FindClose(find);
    if (error != ERROR_NO_MORE_FILES)
        return windows::failure(error, cannotList);
    return {};
}

// A missing file, an unusable name, a folder and a link all give nullopt. Hidden and system files
// are found here, though listRegularFiles skips them.
std::optional<FileFacts> PictureFolder::regularFile(QByteArrayView name) const {
    std::wstring n;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!m_handle || !windows::wideName(name, n) ||
        !::GetFileAttributesExW((folderPath(*m_handle, m_path) + n).c_str(), GetFileExInfoStandard,
                                &data) ||
        !regular(data.dwFileAttributes))
        return std::nullopt;
    return FileFacts{windows::nanoseconds(data.ftLastWriteTime),
                     (std::int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow, std::nullopt};
}

Result<PictureFolder::Removal> PictureFolder::removeIfUnchanged(QByteArrayView name,
                                                                const FileFacts& expected) const {
    std::wstring n;
    if (!m_handle || !windows::wideName(name, n))
        return Removal::GoneOrChanged;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself and not its target, so the check of its
    // attributes below sees the link and leaves it alone.
    const HANDLE file =
        ::CreateFileW((folderPath(*m_handle, m_path) + n).c_str(), DELETE, windows::kShareAll,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A file that has already gone is an ordinary outcome, not an error; other reasons, such
        // as denied access, are reported as failures.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return Removal::GoneOrChanged;
        return windows::failure(error,
                                QStringLiteral("Unable to delete \"%1\"")
                                    .arg(QString::fromUtf8(m_path + '\\' + name.toByteArray())));
    }
    windows::FileState state;
    // This starting value stands when the state cannot be read or no longer matches the expected
    // facts.
    Result<Removal> result = Removal::GoneOrChanged;
    if (windows::stateOf(file, state) && regular(state.attributes) &&
        state.mtimeNs == expected.mtimeNs && state.size == expected.bytes) {
        // Deletion takes effect when the handle is closed, so Removed is decided before
        // CloseHandle. A failure is likewise recorded first, while the last error still belongs to
        // this call.
        FILE_DISPOSITION_INFO gone{TRUE};
        if (::SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone))
            result = Removal::Removed;
        else
            result = windows::lastFailure(
                QStringLiteral("Unable to delete \"%1\"")
                    .arg(QString::fromUtf8(m_path + '\\' + name.toByteArray())));
    }
    ::CloseHandle(file);
    return result;
}

} // namespace tq::fs
