// Starts a program as a console's command line starts a window program:
// with a console of its own here, but no standard handles passed and none
// of the console given (DETACHED_PROCESS), so that only attaching to this
// console reaches it. Once the program has attached and FILE exists, the
// console's Ctrl+C is sent; the program's exit status is this one's.
//   tq-console-parent FILE COMMAND_LINE
// Exit status 90: the program never attached; 91: it did not end after Ctrl+C.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kStepMs = 100;
constexpr int kSteps = 600; // a minute

int processesOnConsole() {
    DWORD ids[16];
    return int(::GetConsoleProcessList(ids, DWORD(std::size(ids))));
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tq-console-parent FILE COMMAND_LINE\n");
        return 2;
    }
    ::FreeConsole();
    if (!::AllocConsole()) {
        std::fprintf(stderr, "tq-console-parent: no console (error %lu)\n", ::GetLastError());
        return 2;
    }
    const int alone = processesOnConsole();

    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES; // all three null
    std::wstring command = argv[2];
    PROCESS_INFORMATION program{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                          nullptr, nullptr, &start, &program)) {
        std::fprintf(stderr, "tq-console-parent: cannot start (error %lu)\n", ::GetLastError());
        return 2;
    }
    // The Ctrl+C is for the program. Set only now: a child inherits it.
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    bool attached = false;
    for (int i = 0; i < kSteps && !attached; ++i) {
        attached = processesOnConsole() > alone &&
                   ::GetFileAttributesW(argv[1]) != INVALID_FILE_ATTRIBUTES;
        if (::WaitForSingleObject(program.hProcess, kStepMs) == WAIT_OBJECT_0)
            break;
    }
    if (!attached) {
        ::TerminateProcess(program.hProcess, 1);
        return 90;
    }
    ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    if (::WaitForSingleObject(program.hProcess, kStepMs * kSteps) != WAIT_OBJECT_0) {
        ::TerminateProcess(program.hProcess, 1);
        return 91;
    }
    DWORD status = 0;
    ::GetExitCodeProcess(program.hProcess, &status);
    return int(status);
}
