#include "platform/parent_console.h"

#include <windows.h>

#include <cstdio>

namespace tq::console {
namespace {

bool leadsSomewhere(DWORD which) {
    const HANDLE h = ::GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

} // namespace

Outcome useParentConsole() {
    const bool output = leadsSomewhere(STD_OUTPUT_HANDLE);
    const bool error = leadsSomewhere(STD_ERROR_HANDLE);
    if (output && error)
        return Outcome::AlreadyThere;
    // ERROR_ACCESS_DENIED: the process has a console already (wine gives a
    // window program its parent's), only the streams were not set.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED)
        return Outcome::NoConsole;
    if (!output)
        (void)std::freopen("CONOUT$", "w", stdout);
    if (!error)
        (void)std::freopen("CONOUT$", "w", stderr);
    return Outcome::Attached;
}

} // namespace tq::console
