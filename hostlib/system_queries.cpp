// Host functions that query the system and the installer process, talk to the user and report
// to the log.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <lua.hpp>

#include <initializer_list>
#include <optional>
#include <vector>

#include "common/message_box.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "script/host_arguments.h"
#include "hostlib/host_functions.h"
#include "log/qel_log.h"
#include "log/trace.h"

namespace {

using ravlo::ArgText;
using ravlo::PushBool;
using ravlo::PushText;

// The fixed drives ("C:", "D:", ...) in letter order.
std::vector<std::wstring> FixedDrives() {
    std::vector<std::wstring> drives;
    const DWORD mask = GetLogicalDrives();
    for (int bit = 0; bit <= 30; ++bit) {
        if (!(mask & (1UL << bit))) continue;
        const std::wstring root{static_cast<wchar_t>(L'A' + bit), L':'};
        if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED) drives.push_back(root);
    }
    return drives;
}

bool HasDrivePrefix(const std::wstring& path) { return path.size() >= 2 && path[1] == L':'; }

}  // namespace

// Lua_GetOSVersion(): the major Windows version as the platform reports it to this process.
int Lua_GetOSVersion(lua_State* L) {
    lua_pushnumber(L, LOBYTE(LOWORD(GetVersion())));
    return 1;
}

// Lua_IsWow64(): true for this 32-bit process on 64-bit Windows; false where the platform cannot tell.
int Lua_IsWow64(lua_State* L) { return PushBool(L, ravlo::RunsUnderWow64()); }

// Lua_ExpandEnv(text): the last argument with its environment references expanded; empty text
// when the platform could expand it only in part (a NUL inside, or over its length limit).
int Lua_ExpandEnv(lua_State* L) {
    const int index = ravlo::ArgFromTop(L, 1);
    if (!ravlo::RefuseNulArguments(L, L"Lua_ExpandEnv", {index})) return PushText(L, L"");
    const std::optional<std::wstring> expanded = ravlo::TryExpandEnvironment(ArgText(L, index));
    if (!expanded) {
        QEL_TRACE(L"Fun:Lua_ExpandEnv, Description:the text cannot be expanded whole!\r\n");
        return PushText(L, L"");
    }
    return PushText(L, *expanded);
}

// Lua_RegVarByCSIDL(name, csidl): defines the environment variable `name` as the special folder,
// so that later path arguments and started programs can refer to it as %name%.
int Lua_RegVarByCSIDL(lua_State* L) {
    // A name with a NUL inside would define the variable named by the text before it.
    if (!ravlo::RefuseNulArguments(L, L"Lua_RegVarByCSIDL", {1})) return PushBool(L, false);
    const std::wstring name = ArgText(L, 1);
    const int csidl = static_cast<int>(ravlo::ArgInt(L, 2));
    const std::optional<std::wstring> folder = ravlo::SpecialFolderPath(csidl);
    if (!folder) {
        const DWORD error = GetLastError();
        QEL_TRACE(L"SHGetSpecialFolderPathW csidl=%d failed!\r\n", csidl);
        SetLastError(error);  // the location lines report the failed call's error
        QEL_TRACE_LASTERROR(L"");
        return PushBool(L, false);
    }
    if (!SetEnvironmentVariableW(name.c_str(), folder->c_str())) {
        QEL_TRACE_LASTERROR(L"SetEnvironmentVariableW failed!");
        return PushBool(L, false);
    }
    return PushBool(L, true);
}

// Lua_GetModuleFileName([module]): the path of the named loaded module, or of the installer when
// called without arguments or when no such module is loaded. A name with a NUL inside would ask
// for the module named by the text before it: empty text.
int Lua_GetModuleFileName(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_GetModuleFileName", {1})) return PushText(L, L"");
    const HMODULE module = lua_gettop(L) >= 1 ? GetModuleHandleW(ArgText(L, 1).c_str()) : nullptr;
    return PushText(L, ravlo::ModuleFileName(module));
}

// Lua_GetCommandLineArgv(): the installer's command line split by the platform's rule, as a table
// of strings (entry 1 is the program); no value when nothing is left after splitting.
int Lua_GetCommandLineArgv(lua_State* L) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    ravlo::scope_exit freeArgv([argv] { LocalFree(argv); });
    if (argv == nullptr || count <= 0) return 0;
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        PushText(L, argv[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// Lua_GetTempPath(): the user's local application-data folder (without a trailing backslash)
// whenever the system has a temporary folder; the scripts keep holding files for locked items there.
int Lua_GetTempPath(lua_State* L) {
    std::wstring temp = ravlo::TempPath();
    if (temp.empty()) {
        QEL_TRACE(L"GetTempPath Failed!");
        return PushText(L, L"");
    }
    if (std::optional<std::wstring> localAppData = ravlo::SpecialFolderPath(CSIDL_LOCAL_APPDATA)) {
        PathRemoveBackslashW(localAppData->data());
        return PushText(L, localAppData->c_str());
    }
    QEL_TRACE(L"Get Local AppData Failed!");
    // The temporary folder is the next best place for holding files; one that does not fit a
    // MAX_PATH buffer gives empty text.
    if (!ravlo::FitsMaxPath(temp)) return PushText(L, L"");
    PathRemoveBackslashW(temp.data());
    return PushText(L, temp.c_str());
}

// Lua_GetDriverInstallPath(): the programs folder, moved to the first further fixed drive on which
// the same folder exists.
int Lua_GetDriverInstallPath(lua_State* L) {
    const std::vector<std::wstring> drives = FixedDrives();
    std::wstring result = ravlo::ExpandEnvironment(L"%ProgramFiles%\\");
    if (drives.size() > 1 && HasDrivePrefix(result)) {
        for (size_t i = 1; i < drives.size(); ++i) {
            const std::wstring candidate = drives[i] + result.substr(2);
            if (PathFileExistsW(candidate.c_str())) {
                result = candidate;
                break;
            }
        }
    }
    return PushText(L, result);
}

// Lua_MsgBox(text, [caption], [style]): a modal box without owner; the shape depends on the number
// of arguments (none or more than three: an empty box). Returns the button pressed, 0 on failure.
int Lua_MsgBox(lua_State* L) {
    const int count = lua_gettop(L);
    std::wstring text;
    std::wstring caption;
    UINT style = MB_OK;
    if (count >= 1 && count <= 3) text = ArgText(L, 1);
    if (count >= 2 && count <= 3) caption = ArgText(L, 2);
    if (count == 3) style = static_cast<UINT>(ravlo::ArgInt(L, 3));
    lua_pushinteger(L, ravlo::ShowMessageBox(nullptr, text.c_str(), caption.c_str(), style));
    return 1;
}

// Lua_Logout(text): the text goes to the debug trace and, in the ANSI code page, to the file log.
int Lua_Logout(lua_State* L) {
    const std::wstring text = ArgText(L, 1);
    QEL_TRACE(L"%s", text.c_str());
    QEL_LOG_INFO("log:{}", ravlo::WideToAnsi(text));
    return 0;
}
