/* RavloSrv.exe, the product's background service WqRavloSvc.
 *   RavloSrv.exe --install     creates the service (automatic start) and starts it
 *   RavloSrv.exe --uninstall   stops the service and deletes it
 *   RavloSrv.exe               run by the service manager: runs until it is asked to stop
 * Exit codes: 0 done, 1 bad command line or not started by the service manager, 2 the service
 * manager refused. */
#include <windows.h>

#include <wchar.h>

static const wchar_t kName[] = L"WqRavloSvc";
static const wchar_t kDisplay[] = L"Ravlo Service";
/* The service manager gives a service 30 s to answer; waiting longer would only stall the installer. */
static const DWORD kWaitLimitMs = 30000;

static SERVICE_STATUS_HANDLE g_status_handle;
static SERVICE_STATUS g_status;
static HANDLE g_stop;

static void Report(DWORD state, DWORD accepted, DWORD hint) {
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = accepted;
    g_status.dwWin32ExitCode = NO_ERROR;
    g_status.dwWaitHint = hint;
    g_status.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : g_status.dwCheckPoint + 1;
    SetServiceStatus(g_status_handle, &g_status);
}

static DWORD WINAPI Control(DWORD control, DWORD type, void* data, void* context) {
    (void)type; (void)data; (void)context;
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        Report(SERVICE_STOP_PENDING, 0, 2000);
        SetEvent(g_stop);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

static void WINAPI ServiceMain(DWORD argc, wchar_t** argv) {
    (void)argc; (void)argv;
    g_status_handle = RegisterServiceCtrlHandlerExW(kName, Control, NULL);
    if (!g_status_handle) return;
    g_stop = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (!g_stop) {
        Report(SERVICE_STOPPED, 0, 0);
        return;
    }
    Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN, 0);
    WaitForSingleObject(g_stop, INFINITE);
    CloseHandle(g_stop);
    Report(SERVICE_STOPPED, 0, 0);
}

/* Polls until the service is in `wanted` (or stopped when waiting for running); true when reached. */
static BOOL WaitForState(SC_HANDLE service, DWORD wanted) {
    const DWORD start = GetTickCount();
    for (;;) {
        SERVICE_STATUS status;
        if (!QueryServiceStatus(service, &status)) return FALSE;
        if (status.dwCurrentState == wanted) return TRUE;
        if (wanted == SERVICE_RUNNING && status.dwCurrentState == SERVICE_STOPPED) return FALSE;
        if (GetTickCount() - start > kWaitLimitMs) return FALSE;
        Sleep(100);
    }
}

static int Install(void) {
    wchar_t self[MAX_PATH], command[MAX_PATH + 2];
    const DWORD length = GetModuleFileNameW(NULL, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    swprintf(command, MAX_PATH + 2, L"\"%ls\"", self);
    SC_HANDLE manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT);
    if (!manager) return 2;
    SC_HANDLE service = CreateServiceW(manager, kName, kDisplay, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command, NULL, NULL, NULL, NULL, NULL);
    if (!service && GetLastError() == ERROR_SERVICE_EXISTS) {
        /* A reinstallation over an older copy: the service now runs this program. */
        service = OpenServiceW(manager, kName, SERVICE_ALL_ACCESS);
        if (service && !ChangeServiceConfigW(service, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                             SERVICE_ERROR_NORMAL, command, NULL, NULL, NULL, NULL, NULL, kDisplay)) {
            CloseServiceHandle(service);
            service = NULL;
        }
    }
    int rc = 2;
    if (service) {
        const BOOL started = StartServiceW(service, 0, NULL) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
        if (started && WaitForState(service, SERVICE_RUNNING)) rc = 0;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return rc;
}

static int Uninstall(void) {
    SC_HANDLE manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
    if (!manager) return 2;
    int rc = 2;
    SC_HANDLE service = OpenServiceW(manager, kName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    if (!service) {
        /* Nothing installed: nothing to remove. */
        rc = GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : 2;
    } else {
        SERVICE_STATUS status;
        if (ControlService(service, SERVICE_CONTROL_STOP, &status)) WaitForState(service, SERVICE_STOPPED);
        /* Deleted even when it did not stop: the manager removes it once its process ends. */
        rc = DeleteService(service) || GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE ? 0 : 2;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return rc;
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && _wcsicmp(argv[1], L"--install") == 0) return Install();
    if (argc == 2 && _wcsicmp(argv[1], L"--uninstall") == 0) return Uninstall();
    if (argc != 1) return 1;
    SERVICE_TABLE_ENTRYW table[] = {{(wchar_t*)kName, ServiceMain}, {NULL, NULL}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
