#include "platform/instance_lock.h"
#include "platform/windows/wide_path.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <windows.h>

namespace tq {

InstanceLock::InstanceLock(const QByteArray& settingsPath) {
    const qsizetype cut = std::max(settingsPath.lastIndexOf('\\'), settingsPath.lastIndexOf('/'));
    const QByteArray folder = cut < 0 ? QByteArray(".") : settingsPath.left(cut + 1);
    // The folder's identity, not its name: a drive letter, a UNC path and
    // a junction to the same folder are one settings file.
    std::wstring wide;
    if (!fs::windows::widePath(folder, wide))
        return;
    const HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!known)
        return;
    // Global: a service in session 0 and a window in the user's session
    // see the same one. A mutex made by another account may not even be
    // opened: that too says another program holds it.
    wchar_t name[64];
    std::swprintf(name, std::size(name), L"Global\\Tilequay-%08lx-%08lx%08lx",
                  info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
    const DWORD error = ::GetLastError();
    if (mutex && error != ERROR_ALREADY_EXISTS) {
        m_handle = reinterpret_cast<std::intptr_t>(mutex);
        return;
    }
    m_heldElsewhere = error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
    if (mutex)
        ::CloseHandle(mutex);
}

InstanceLock::~InstanceLock() {
    if (m_handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

} // namespace tq
