// Host functions that find, end and inspect processes, adjust the installer's privileges and ask
// the system to end the session.
#include <windows.h>
#include <psapi.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "hostlib/host_functions.h"
#include "hostlib/process_toolhelp.h"
#include "log/trace.h"
#include "script/host_arguments.h"

namespace {

using ravlo::ArgInt;
using ravlo::ArgText;
using ravlo::PushBool;

// Ends the process that argument 1 names: a number (or numeric text) is its id, any other value an
// image name of which the first running process is ended. True when nothing by that name runs.
bool EndNamedProcess(lua_State* L) {
    long target = ravlo::kNoProcess;
    if (lua_isnumber(L, 1)) {
        target = ArgInt(L, 1);
    } else {
        ravlo::CProcessToolHelp processes;
        // Without a snapshot nobody can tell whether the program runs: not reported as ended.
        if (!processes.TakeSnapshot()) return false;
        target = processes.FindProcessId(ArgText(L, 1));
    }
    if (target == ravlo::kNoProcess) return true;
    return ravlo::KillProcess(static_cast<DWORD>(target));
}

}  // namespace

// Lua_TaskKill(process, [class], [message, wParam, lParam]): first posts a message to the top-level
// window of that class (by default WM_SYSCOMMAND/SC_CLOSE; a missing class or message counts as
// given, only an explicit nil skips it), then ends the process named by id or image name.
int Lua_TaskKill(lua_State* L) {
    // A name cut at a NUL would end, or close the window of, another program than the one written.
    if (!ravlo::RefuseNulArguments(L, L"Lua_TaskKill", {1, 2})) return PushBool(L, false);
    if (!ravlo::IsExplicitNil(L, 2)) {
        UINT message = WM_SYSCOMMAND;
        WPARAM wParam = SC_CLOSE;
        LPARAM lParam = 0;
        if (!ravlo::IsExplicitNil(L, 3)) {
            message = static_cast<UINT>(ArgInt(L, 3));
            wParam = static_cast<WPARAM>(ArgInt(L, 4));
            lParam = static_cast<LPARAM>(ArgInt(L, 5));
        }
        // No such window: the post goes to the null window, that is to this thread's own queue.
        PostMessageW(FindWindowW(ArgText(L, 2).c_str(), nullptr), message, wParam, lParam);
    }
    return PushBool(L, EndNamedProcess(L));
}

// Lua_KillAllTaskByName(process): ends one process named by id or image name (the first running
// one with that name); callers that must end every copy call it again.
int Lua_KillAllTaskByName(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_KillAllTaskByName", {1})) return PushBool(L, false);
    return PushBool(L, EndNamedProcess(L));
}

// Lua_GetProcessId(name): the ids of every running process with that image name (the last
// argument), in any case, as separate results; -1 when none runs.
int Lua_GetProcessId(lua_State* L) {
    const int index = ravlo::ArgFromTop(L, 1);
    std::vector<DWORD> ids;
    if (ravlo::RefuseNulArguments(L, L"Lua_GetProcessId", {index})) {
        ravlo::CProcessToolHelp processes;
        if (processes.TakeSnapshot()) ids = processes.FindProcessIds(ArgText(L, index));
    }
    if (ids.empty() || !lua_checkstack(L, static_cast<int>(ids.size()))) {
        lua_pushnumber(L, -1);
        return 1;
    }
    for (const DWORD id : ids) lua_pushnumber(L, static_cast<lua_Number>(id));
    return static_cast<int>(ids.size());
}

// Lua_GetImagePathByPid(id): the image path of the process whose id is the last argument, with a
// drive letter (or as a UNC path); no value when the process cannot be asked.
int Lua_GetImagePathByPid(lua_State* L) {
    const DWORD id = static_cast<DWORD>(ArgInt(L, ravlo::ArgFromTop(L, 1)));
    const ravlo::unique_handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
    if (!process) return 0;
    // From kernel32 itself, so the engine imports no further library for it.
    wchar_t image[MAX_PATH];
    const DWORD length = K32GetProcessImageFileNameW(process.get(), image, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    std::wstring path(image, length);
    ravlo::CProcessToolHelp processes;
    if (!processes.DevicePathToDosPath(path)) return 0;
    return ravlo::PushText(L, path);
}

// Lua_EnablePrivilege(name, enable): enables (or disables) a privilege of the installer's token;
// reads the last two arguments.
int Lua_EnablePrivilege(lua_State* L) {
    const int nameIndex = ravlo::ArgFromTop(L, 2);
    if (!ravlo::RefuseNulArguments(L, L"Lua_EnablePrivilege", {nameIndex})) return PushBool(L, false);
    const bool enable = ravlo::ArgFlag(L, ravlo::ArgFromTop(L, 1));
    return PushBool(L, ravlo::EnablePrivilege(ArgText(L, nameIndex), enable));
}

// Lua_ExitWindows(flags, reason): asks the system to log off, shut down or restart.
int Lua_ExitWindows(lua_State* L) {
    ravlo::EnablePrivilege(L"SeShutdownPrivilege", true);  // ExitWindowsEx reports what is missing
    if (ExitWindowsEx(static_cast<UINT>(ArgInt(L, 1)), static_cast<DWORD>(ArgInt(L, 2)))) return PushBool(L, true);
    QEL_TRACE_LASTERROR(L"ExitWindowsEx failed!");
    return PushBool(L, false);
}
