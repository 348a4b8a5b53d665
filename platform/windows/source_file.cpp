/*
 * Opens a file and accepts it only when the state read from the open handle shows neither a link
 * nor a folder.
 */
#include "platform/windows/source_file.h"
#include "platform/windows/folder_entries.h"
#include "platform/windows/system_error.h"

namespace tq::fs::windows {

Status openSource(const std::wstring& path, OpenSource& src, DWORD access) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target, so the attributes checked
    // below are the link's own.
    src.file.reset(::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                 nullptr));
    if (!src.file.valid())
        return lastFailure();
    if (!stateOf(src.file.get(), src.state))
        return lastFailure();
    if (isLink(src.state.attributes))
        return notAllowedHere(); // a link in a stream folder is never followed
    if (isFolder(src.state.attributes))
        return isAFolder();
    return {};
}

} // namespace tq::fs::windows
