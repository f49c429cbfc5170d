// Host functions that open files and URLs through the shell and start programs.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <lua.hpp>

#include <initializer_list>
#include <string>

#include "common/system_code.h"
#include "hostlib/disk_checks.h"
#include "hostlib/host_functions.h"
#include "hostlib/shell_launch.h"
#include "log/trace.h"
#include "script/host_arguments.h"

namespace {

using ravlo::ArgText;
using ravlo::PushBool;

const wchar_t* OrNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

bool IsOneOf(const std::wstring& verb, std::initializer_list<const wchar_t*> verbs) {
    for (const wchar_t* candidate : verbs)
        if (lstrcmpiW(verb.c_str(), candidate) == 0) return true;
    return false;
}

bool IsUnpinVerb(const std::wstring& verb) { return IsOneOf(verb, {L"Startunpin", L"Taskbarunpin"}); }
bool IsPinVerb(const std::wstring& verb) {
    return IsOneOf(verb, {L"Startpin", L"Startunpin", L"Taskbarpin", L"Taskbarunpin"});
}

// A program named without a folder that the system folder holds ("cmd.exe") is started from there:
// the shell would look beside the installer and in the current folder first, where anyone who
// can write to a download folder can put a program of that name. Other names stay as written.
std::wstring SystemProgramIfBare(const std::wstring& file) {
    if (!ravlo::IsBareName(file)) return file;
    const std::wstring system = ravlo::SystemProgramPath(file);
    return !system.empty() && PathFileExistsW(system.c_str()) ? system : file;
}

// The shell copies the file into fixed buffers: Wine 8's overruns one with a file of about 1,000
// units (a relative path counted with the current folder before it) and ends the process it runs
// in, the installer or the shell process of a shell-level start. A path the shell can open is
// shorter than MAX_PATH anyway; a URL must stay below 900 units.
bool ShellCanTake(const wchar_t* function, const std::wstring& file) {
    constexpr size_t kMaxUrlUnits = 900;
    if (file.size() < (PathIsURLW(file.c_str()) ? kMaxUrlUnits : MAX_PATH)) return true;
    QEL_TRACE(L"Fun:%s, Description:a file of %u units is too long for the shell, refused!\r\n", function,
              static_cast<unsigned>(file.size()));
    return false;
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

}  // namespace

// Lua_Exec(file, verb, parameters, wait, shellLevel): opens a file or URL. At shell level through
// the desktop shell; with `wait` hidden, waiting for the started process to end; otherwise with
// the verb (the pin verbs report true whatever the shell offers).
int Lua_Exec(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_Exec", {1, 2, 3})) return PushBool(L, false);
    std::wstring file = ArgText(L, 1);
    const std::wstring verb = ArgText(L, 2);
    std::wstring parameters;
    std::wstring folder;
    if (!PathIsURLW(file.c_str())) {
        file = SystemProgramIfBare(ravlo::ArgPath(L, 1));
        if (!PathFileExistsW(file.c_str())) {
            if (IsUnpinVerb(verb)) return PushBool(L, true);  // nothing to unpin
            QEL_TRACE(L"Fun:%s, Description:%s it's not exists!\r\n", L"Lua_Exec", file.c_str());
            return PushBool(L, false);
        }
        if (!ravlo::RequireFileOnDisk(L"Lua_Exec", file, /*folderToo=*/true)) return PushBool(L, false);
        parameters = ArgText(L, 3);
        folder = FolderOf(file);
    }

    if (!ShellCanTake(L"Lua_Exec", file)) return PushBool(L, false);
    if (ravlo::ArgFlag(L, 5)) return PushBool(L, LaunchAtShellLevel(file, parameters) != 0);

    if (ravlo::ArgFlag(L, 4)) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpFile = file.c_str();
        info.lpParameters = OrNull(parameters);
        info.lpDirectory = OrNull(folder);
        info.nShow = SW_HIDE;
        const bool started = ShellExecuteExW(&info) != FALSE;
        ravlo::unique_handle process(started ? info.hProcess : nullptr);
        if (process) WaitForSingleObject(process.get(), INFINITE);
        return PushBool(L, started);
    }

    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, OrNull(verb), file.c_str(), OrNull(parameters), OrNull(folder), SW_SHOWNORMAL));
    return PushBool(L, result > 32 || IsPinVerb(verb));
}

// Lua_ExplorerExec(file, parameters): starts the file through the desktop shell, as written.
int Lua_ExplorerExec(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_ExplorerExec", {1, 2})) return PushBool(L, false);
    const std::wstring file = ArgText(L, 1);
    // With no file the shell opens a folder window of its own choice, never what a script meant.
    if (file.empty()) {
        QEL_TRACE(L"Fun:Lua_ExplorerExec, Description:no file named, refused!\r\n");
        return PushBool(L, false);
    }
    // The shell process opens the file with the same shell code.
    if (!ShellCanTake(L"Lua_ExplorerExec", file)) return PushBool(L, false);
    // A local file named with a folder that is not there is reported here, instead of starting a
    // shell process that can only fail on it (or a device or pipe, which it must not open).
    if (!PathIsURLW(file.c_str()) && !ravlo::IsBareName(file)) {
        if (!PathFileExistsW(file.c_str())) {
            QEL_TRACE(L"Fun:%s, Description:%s it's not exists!\r\n", L"Lua_ExplorerExec", file.c_str());
            return PushBool(L, false);
        }
        if (!ravlo::RequireFileOnDisk(L"Lua_ExplorerExec", file, /*folderToo=*/true)) return PushBool(L, false);
    }
    return PushBool(L, LaunchAtShellLevel(file, ArgText(L, 2)) != 0);
}

// Lua_ShellExec(file, parameters): starts a command hidden, without waiting for it.
int Lua_ShellExec(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_ShellExec", {1, 2})) return PushBool(L, false);
    const std::wstring file = SystemProgramIfBare(ArgText(L, 1));
    if (!ShellCanTake(L"Lua_ShellExec", file)) return PushBool(L, false);
    const std::wstring parameters = ArgText(L, 2);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = OrNull(parameters);
    info.nShow = SW_HIDE;
    return PushBool(L, ShellExecuteExW(&info) != FALSE);
}
