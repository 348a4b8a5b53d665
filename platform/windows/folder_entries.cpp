/*
 * Builds the wide paths through which a folder's entries are reached. pathOf asks an open handle
 * for its present path and ends it in a backslash; entryPath and resolveBeside append to such a
 * base by plain concatenation, so a base without that backslash would name something else. Paths
 * come back through out parameters, usable only when the bool or Status says so.
 */
#include "platform/windows/folder_entries.h"
#include "platform/path_rules.h"
#include "platform/windows/folder_handle.h"
#include "platform/windows/share_modes.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_path.h"

namespace tq::fs::windows {

std::wstring withSlash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

std::wstring pathOf(HANDLE folder, const QByteArray& given) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(folder, path.data(), DWORD(path.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            break;
        // On success n leaves out the terminator; with too small a buffer it is the size needed,
        // terminator included. A 300-character path first gives 301, the buffer grows to 302, and
        // the second pass gives 300.
        if (n < path.size()) {
            path.resize(n);
            return withSlash(path);
        }
        path.resize(n + 1);
    }
    // When the handle yields no path, the one given at opening stands in; an empty result means
    // neither worked.
    std::wstring p;
    return widePath(given, p) ? withSlash(p) : std::wstring();
}

bool resolveBeside(const std::wstring& base, const QByteArray& path, std::wstring& out) {
    if (isAbsolutePath(path))
        return widePath(path, out);
    std::wstring rel;
    if (path.contains('\0') || !widePath("C:\\" + path, rel))
        return false;
    // Resolved against a root of our own, then put beside `base`.
    out = base + rel.substr(std::wstring(L"\\\\?\\C:\\").size());
    return true;
}

Status entryPath(const FolderHandle* folder, const QByteArray& given, const QByteArray& name,
                 std::wstring& path) {
    std::wstring n;
    if (!folder)
        return missing();
    if (!wideName(name, n))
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
    if (!widePath(path, p))
        return false;
    attributes = ::GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

} // namespace tq::fs::windows
