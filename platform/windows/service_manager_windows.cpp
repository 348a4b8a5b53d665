#include "platform/service_manager.h"
#include "platform/windows/service_control.h"

#include <iterator>
#include <string>

namespace tq::service_manager {

bool present() {
    return windows::underServiceManager();
}

Status ready() {
    if (windows::underServiceManager())
        windows::reportState(SERVICE_RUNNING);
    return {};
}

Status stopping() {
    if (windows::underServiceManager())
        windows::reportState(SERVICE_STOP_PENDING);
    return {};
}

// A reload, the status text and the watchdog have no counterpart in the Service
// Control Manager.
Status reloading() {
    return {};
}

Status reloaded() {
    return {};
}

Status status(const QString&) {
    return {};
}

Status watchdog() {
    return {};
}

std::optional<int> watchdogIntervalMs() {
    return std::nullopt;
}

std::FILE* logStream() {
    // A service has no console; the file is opened once, on the first line.
    static std::FILE* const file = [] {
        if (!windows::underServiceManager())
            return stderr;
        wchar_t path[32768];
        const DWORD n = ::GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
        std::wstring log(path, n);
        log = log.substr(0, log.find_last_of(L'\\') + 1) + windows::kLogName;
        std::FILE* opened = ::_wfopen(log.c_str(), L"a");
        return opened ? opened : stderr;
    }();
    return file;
}

bool linesNeedTime() {
    return windows::underServiceManager();
}

} // namespace tq::service_manager
