#pragma once
// How the Windows file services name and list what is in a folder.
#include "platform/result.h"

#include <QByteArray>
#include <string>
#include <string_view>
#include <windows.h>

namespace tq::fs {
class FolderHandle;
}

namespace tq::fs::windows {

inline bool isLink(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

inline bool isFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The platform's own rule for wildcards: hidden and system files are not
// listed, as a folder listing leaves them out.
inline bool listed(DWORD attributes) {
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

std::wstring withSlash(std::wstring folder);

// Where an open folder is now, whatever its path said when it was opened.
std::wstring pathOf(HANDLE folder, const QByteArray& given);

// A path relative to `base` (a folder with its "\"), or absolute.
bool resolveBeside(const std::wstring& base, const QByteArray& path, std::wstring& out);

// The path of the entry `name` of an open folder (null: none open).
Status entryPath(const FolderHandle* folder, const QByteArray& given, const QByteArray& name,
                 std::wstring& path);

HANDLE openFolderHandle(const std::wstring& path);

// The attributes of what is at `path`; false when nothing is.
bool attributesOf(const QByteArray& path, DWORD& attributes);

} // namespace tq::fs::windows
