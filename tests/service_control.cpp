// Sends a control code to a Windows service, as "sc control" does where the
// system's sc has no such command (wine's):
//   tq-service-control NAME CODE|paramchange
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tq-service-control NAME CODE|paramchange\n");
        return 2;
    }
    const bool paramChange = std::strcmp(argv[2], "paramchange") == 0;
    const DWORD code = paramChange ? SERVICE_CONTROL_PARAMCHANGE : DWORD(std::atoi(argv[2]));
    const SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE service = manager ? ::OpenServiceA(manager, argv[1],
                                                       paramChange ? SERVICE_PAUSE_CONTINUE
                                                                   : SERVICE_USER_DEFINED_CONTROL)
                                      : nullptr;
    SERVICE_STATUS status{};
    if (!service || !::ControlService(service, code, &status)) {
        std::fprintf(stderr, "tq-service-control: error %lu\n", ::GetLastError());
        return 1;
    }
    return 0;
}
