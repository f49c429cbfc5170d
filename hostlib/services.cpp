// Host function that starts and stops a Windows service and waits for it to get there.
#include <windows.h>

#include <lua.hpp>

#include <algorithm>
#include <cwchar>
#include <string>

#include "common/unique_handle.h"
#include "hostlib/host_functions.h"
#include "log/trace.h"
#include "script/host_arguments.h"

namespace {

// The wait for a service state ends after 30 s, the time the service manager itself gives a
// service to answer its start: a service that has not got there by then (one that stops again
// while starting, or ignores a stop) is reported as a failure instead of holding the installation.
constexpr ULONGLONG kStateWaitLimitMs = 30000;
// Between two status queries the wait sleeps the service's wait hint, but at least 100 ms, so
// that a hint of 0 does not spin, and at most 1 s, so that a huge hint neither stalls the
// installation nor keeps it waiting long after the service got there.
constexpr DWORD kShortestPollMs = 100;
constexpr DWORD kLongestPollMs = 1000;

// "Unknow Error in fun:Lua_SCM" and the location lines of the error just seen.
#define TRACE_UNKNOWN_ERROR()                                 \
    do {                                                      \
        const DWORD error = GetLastError();                   \
        QEL_TRACE(L"Unknow Error in fun:%s\r\n", L"Lua_SCM"); \
        SetLastError(error);                                  \
        QEL_TRACE_LASTERROR(L"");                             \
    } while (false)

// Polls the service until it reports `target`; false when a query fails or the limit passes.
bool WaitForState(SC_HANDLE service, const std::wstring& name, DWORD target) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service, &status)) {
            TRACE_UNKNOWN_ERROR();
            return false;
        }
        const bool reached = status.dwCurrentState == target;
        Sleep(reached ? std::min(status.dwWaitHint, kLongestPollMs)
                      : std::clamp(status.dwWaitHint, kShortestPollMs, kLongestPollMs));
        if (reached) return true;
        if (GetTickCount64() - start >= kStateWaitLimitMs) {
            QEL_TRACE(L"Lua_SCM: the service %s is in state %lu, not %lu, after %lu s: given up!\r\n", name.c_str(),
                      status.dwCurrentState, target, static_cast<unsigned long>(kStateWaitLimitMs / 1000));
            return false;
        }
    }
}

}  // namespace

// Lua_SCM(name, action): "start" or "stop" (in any case) a service and wait until it runs or has
// stopped. A service that does not exist counts as done.
int Lua_SCM(lua_State* L) {
    // A name cut at a NUL would act on another service than the one written.
    if (!ravlo::RefuseNulArguments(L, L"Lua_SCM", {1, 2})) return ravlo::PushBool(L, false);
    const std::wstring name = ravlo::ArgText(L, 1);
    const std::wstring action = ravlo::ArgText(L, 2);

    const ravlo::unique_service_handle manager(OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE));
    if (!manager) {
        QEL_TRACE_LASTERROR(L"OpenSCManager failed!");
        return ravlo::PushBool(L, false);
    }
    const ravlo::unique_service_handle service(
        OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP));
    if (!service) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return ravlo::PushBool(L, true);
        QEL_TRACE_LASTERROR(L"OpenService failed!");
        return ravlo::PushBool(L, false);
    }
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status)) {
        QEL_TRACE_LASTERROR(L"QueryServiceStatus failed!");
        return ravlo::PushBool(L, false);
    }

    if (_wcsicmp(action.c_str(), L"start") == 0) {
        if (status.dwCurrentState == SERVICE_STOPPED && !StartServiceW(service.get(), 0, nullptr)) {
            QEL_TRACE_LASTERROR(L"StartService failed!");
            return ravlo::PushBool(L, false);
        }
        return ravlo::PushBool(L, WaitForState(service.get(), name, SERVICE_RUNNING));
    }
    if (_wcsicmp(action.c_str(), L"stop") == 0) {
        if (status.dwCurrentState == SERVICE_RUNNING && !ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
            QEL_TRACE_LASTERROR(L"StopService failed!");
            return ravlo::PushBool(L, false);
        }
        return ravlo::PushBool(L, WaitForState(service.get(), name, SERVICE_STOPPED));
    }
    TRACE_UNKNOWN_ERROR();
    return ravlo::PushBool(L, false);
}
