#include "platform/service_host.h"
#include "platform/windows/service_control.h"
#include "platform/windows/system_error.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace tq {
namespace {

constexpr DWORD kStartWaitHintMs = 30000;
constexpr DWORD kStopWaitHintMs = 120000; // a running update is let finish

// Guards g_handle and g_checkPoint. g_exitCode needs no lock: it is written before g_finished is
// set and read after the wait for it.
std::mutex g_mutex;
SERVICE_STATUS_HANDLE g_handle = nullptr;
std::atomic<bool> g_underManager{false};
HANDLE g_registered = nullptr; // set once the dispatcher knows where it stands
HANDLE g_finished = nullptr;   // set once the service's own loop returned
DWORD g_exitCode = 0;
DWORD g_checkPoint = 0;

DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        // Reported before the request is delivered: a quick loop could otherwise end and report
        // SERVICE_STOPPED first, with this pending state arriving after it.
        windows::reportState(SERVICE_STOP_PENDING);
        windows::deliver(windows::Request::Stop);
        return NO_ERROR;
    case SERVICE_CONTROL_PARAMCHANGE:
        windows::deliver(windows::Request::Reload);
        return NO_ERROR;
    case windows::kUpdateNowControl:
        windows::deliver(windows::Request::Update);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, wchar_t**) {
    {
        // Controls may arrive as soon as the handler is registered; holding the lock makes their
        // reportState wait until the handle is stored.
        const std::lock_guard lock(g_mutex);
        g_handle = ::RegisterServiceCtrlHandlerExW(windows::kServiceName, onControl, nullptr);
    }
    // The event is set on this path too, or run would wait forever.
    if (!g_handle) {
        ::SetEvent(g_registered);
        return;
    }
    // Set before the event, so the loop already gets the right answer from underServiceManager
    // when it starts.
    g_underManager = true;
    windows::reportState(SERVICE_START_PENDING);
    ::SetEvent(g_registered);
    ::WaitForSingleObject(g_finished, INFINITE);
    windows::reportState(SERVICE_STOPPED, g_exitCode);
}

// The quotes keep a path with spaces, such as one under "Program Files", a single word of the
// service's command line.
std::wstring quoted(const QString& path) {
    return L"\"" + QDir::toNativeSeparators(path).toStdWString() + L"\"";
}

struct ScHandle {
    SC_HANDLE h;
    explicit ScHandle(SC_HANDLE handle) : h(handle) {}
    ~ScHandle() {
        if (h)
            ::CloseServiceHandle(h);
    }
};

} // namespace

bool windows::underServiceManager() {
    return g_underManager;
}

void windows::reportState(DWORD state, DWORD exitCode) {
    const std::lock_guard lock(g_mutex);
    // Without a manager there is no handle and the call does nothing, so callers need not ask how
    // the process was started.
    if (!g_handle)
        return;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Controls are accepted only while running; during start and stop the manager is told to send
    // none of these three.
    status.dwControlsAccepted =
        state == SERVICE_RUNNING
            ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PARAMCHANGE
            : 0;
    // A nonzero code travels in the service's own field: 3 is sent as ERROR_SERVICE_SPECIFIC_ERROR
    // with 3 beside it.
    status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = exitCode;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    // Each pending report must show a higher number to count as progress. The counter is not
    // reset: if starting used 1, the first stop report sends 2.
    status.dwCheckPoint = pending ? ++g_checkPoint : 0;
    status.dwWaitHint = state == SERVICE_START_PENDING  ? kStartWaitHintMs
                        : state == SERVICE_STOP_PENDING ? kStopWaitHintMs
                                                        : 0;
    ::SetServiceStatus(g_handle, &status);
}

namespace service_host {

int run(const std::function<int()>& service) {
    // Both events are manual-reset and start unset, so one set before the other thread waits is
    // not missed.
    g_registered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The dispatcher keeps a thread of its own: Qt's event loop stays on the
    // main thread. Started by hand, it fails at once and the service runs in
    // the console.
    std::thread dispatcher([] {
        SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(windows::kServiceName), serviceMain},
                                        {nullptr, nullptr}};
        // Under a manager this call blocks until the service has stopped; when it fails, setting
        // the event releases run.
        if (!::StartServiceCtrlDispatcherW(table))
            ::SetEvent(g_registered);
    });
    ::WaitForSingleObject(g_registered, INFINITE);
    const int status = service();
    g_exitCode = DWORD(status);
    ::SetEvent(g_finished);
    // Waits until serviceMain has reported the stop and the dispatcher has returned, so the
    // process does not exit before the manager knows.
    dispatcher.join();
    return status;
}

// Registers the service to start with the system but does not start it now. A name already
// registered makes CreateServiceW fail, and that is returned. The description is optional: its
// failure is ignored.
Status install(const QString& executable) {
    const ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager.h)
        return fs::windows::lastFailure(QStringLiteral("Cannot open the service manager"));
    const std::wstring command = quoted(executable) + L" --service";
    const ScHandle created(
        ::CreateServiceW(manager.h, windows::kServiceName, L"Tilequay", SERVICE_ALL_ACCESS,
                         SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                         command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!created.h)
        return fs::windows::lastFailure(QStringLiteral("Cannot register the service tilequay"));
    SERVICE_DESCRIPTIONW description{
        const_cast<wchar_t*>(L"A web page of the latest camera pictures")};
    ::ChangeServiceConfig2W(created.h, SERVICE_CONFIG_DESCRIPTION, &description);
    return {};
}

Status remove() {
    const ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.h)
        return fs::windows::lastFailure(QStringLiteral("Cannot open the service manager"));
    const ScHandle service(::OpenServiceW(manager.h, windows::kServiceName, DELETE));
    // A service still running is only marked for deletion here; it goes once it has stopped and
    // its open handles are closed.
    if (!service.h || !::DeleteService(service.h))
        return fs::windows::lastFailure(QStringLiteral("Cannot remove the service tilequay"));
    return {};
}

QString registrationText() {
    return QStringLiteral("register the service with the system");
}

QString controlsText() {
    return QStringLiteral(
        "no window, as a Windows service: updates on the timer, at once on control\n"
        "128 (sc control tilequay 128); \"paramchange\" re-reads the settings, stop\n"
        "ends; logs to QM57log.txt beside the executable");
}

QString settingsText(bool) {
    return QStringLiteral("Settings: QM57ini.txt beside the executable.");
}

// The Service Control Manager's "paramchange" returns at once.
QString reloadRequestText() {
    return {};
}

Status requestReload() {
    return Failure{QStringLiteral("--reload is for systemd"), {}};
}

void answerReload(qint64) {}

QString missingLinkedSettingsHint(const QString&) {
    return {};
}

QString sandboxHint(const QString&) {
    return {};
}

} // namespace service_host
} // namespace tq
