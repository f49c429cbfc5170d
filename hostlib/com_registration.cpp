// Host functions that register COM servers: in process through the DLL's own entry points, through
// the system's regsvr32, and .NET assemblies through the .NET 4 registration tool.
#include "hostlib/com_registration.h"

#include <windows.h>
#include <ole2.h>
#include <shlwapi.h>

#include <lua.hpp>

#include <optional>

#include "common/com_apartment.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/system_code.h"
#include "common/unique_handle.h"
#include "hostlib/disk_checks.h"
#include "hostlib/guarded_call.h"
#include "hostlib/host_functions.h"
#include "hostlib/shell_launch.h"
#include "log/trace.h"
#include "script/host_arguments.h"

namespace {

using ravlo::PushBool;

constexpr wchar_t kDotNet4Key[] = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
constexpr wchar_t kRegAsm64[] = L"%WINDIR%\\Microsoft.NET\\Framework64\\v4.0.30319\\regasm.exe";
constexpr wchar_t kRegAsm32[] = L"%WINDIR%\\Microsoft.NET\\Framework\\v4.0.30319\\regasm.exe";
constexpr DWORD kRegAsmTimeoutMs = 30000;

// The tool path, expanded, when it fits a MAX_PATH buffer and the file exists.
std::optional<std::wstring> ExistingTool(const wchar_t* path) {
    const std::optional<std::wstring> expanded = ravlo::TryExpandEnvironment(path);
    if (!expanded || expanded->empty() || !ravlo::FitsMaxPath(*expanded)) return std::nullopt;
    if (!PathFileExistsW(expanded->c_str())) return std::nullopt;
    return expanded;
}

bool RunRegAsm(const std::wstring& assembly, const wchar_t* option) {
    if (assembly.empty() || !PathFileExistsW(assembly.c_str())) return false;
    if (!ravlo::RequireFileOnDisk(L"RegAsm", assembly)) return false;
    if (!IsDotNet4Installed()) return false;
    const std::wstring tool = FindRegAsmPath();
    if (tool.empty()) return false;
    return ravlo::RunHiddenForSuccess(L"\"" + tool + L"\" \"" + assembly + L"\" " + option, kRegAsmTimeoutMs);
}

}  // namespace

namespace ravlo {

bool RunHiddenForSuccess(const std::wstring& commandLine, DWORD timeoutMs) {
    const std::optional<StartedProcess> started = StartProgram(L"", commandLine, SW_HIDE);
    if (!started) return false;
    WaitForSingleObject(started->process.get(), timeoutMs);
    DWORD exitCode = STILL_ACTIVE;
    if (!GetExitCodeProcess(started->process.get(), &exitCode)) return false;
    return exitCode == 0;
}

}  // namespace ravlo

bool IsDotNet4Installed() {
    ravlo::unique_hkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDotNet4Key, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
    DWORD release = 0;
    DWORD size = sizeof release;
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), L"Release", nullptr, &type, reinterpret_cast<BYTE*>(&release), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    return release != 0;
}

std::wstring FindRegAsmPath() {
    const bool wow64 = ravlo::RunsUnderWow64();
    if (std::optional<std::wstring> tool = ExistingTool(wow64 ? kRegAsm64 : kRegAsm32)) return *tool;
    if (wow64) {
        if (std::optional<std::wstring> tool = ExistingTool(kRegAsm32)) return *tool;
    }
    return {};
}

bool RegisterDoriduruvOrivoZuv(const std::wstring& assembly) { return RunRegAsm(assembly, L"/codebase"); }
bool UnregisterDoriduruvOrivoZuv(const std::wstring& assembly) { return RunRegAsm(assembly, L"/unregister"); }

// Lua_RegSvr32(path, register): calls the DLL's DllRegisterServer (or DllUnregisterServer) in this
// process. A bare name is the system folder's DLL; a DLL with a folder finds its dependencies
// beside it, then in the system folder. An exception the entry point leaves unhandled gives false.
int Lua_RegSvr32(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_RegSvr32", {1})) return PushBool(L, false);
    const std::wstring path = ravlo::ArgPath(L, 1);
    const bool registering = ravlo::ArgFlag(L, 2);
    // Declared before the apartment: the DLL stays loaded until OLE, which may still hold its
    // objects, has been uninitialised.
    ravlo::unique_hmodule module;
    const ravlo::OleApartment apartment;
    // The existence test looks where the DLL will be loaded from.
    const std::wstring dll = ravlo::IsBareName(path) ? ravlo::SystemProgramPath(path) : path;
    if (!ravlo::RequireExisting(L"Lua_RegSvr32", dll)) return PushBool(L, false);
    if (!ravlo::RequireFileOnDisk(L"Lua_RegSvr32", dll)) return PushBool(L, false);
    module.reset(ravlo::LoadLibrarySafely(dll));
    if (!module) {
        const DWORD error = GetLastError();
        QEL_TRACE(L"Fun:%s, Description: LoadLibrary %s Failed!\r\n", L"Lua_RegSvr32", dll.c_str());
        SetLastError(error);
        QEL_TRACE_LASTERROR(L"");
        return PushBool(L, false);
    }
    const char* entryName = registering ? "DllRegisterServer" : "DllUnregisterServer";
    const FARPROC entry = GetProcAddress(module.get(), entryName);
    if (entry == nullptr) return PushBool(L, false);
    const ravlo::GuardedResult outcome = ravlo::CallGuarded(entry);
    if (!outcome.completed) {
        QEL_TRACE(L"Fun:Lua_RegSvr32, Description:%hs of %s ended with exception 0x%08lX, abandoned!\r\n", entryName,
                  dll.c_str(), outcome.exceptionCode);
        return PushBool(L, false);
    }
    return PushBool(L, SUCCEEDED(outcome.result));
}

// Lua_RegistDll(path, switches): starts the system's regsvr32 on the DLL, hidden, and returns once
// it has started; whether the registration succeeds is not awaited.
int Lua_RegistDll(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_RegistDll", {1, 2})) return PushBool(L, false);
    const std::wstring path = ravlo::ArgPath(L, 1);
    if (!ravlo::RequireExisting(L"Lua_RegistDll", path)) return PushBool(L, false);
    if (!ravlo::RequireFileOnDisk(L"Lua_RegistDll", path)) return PushBool(L, false);
    const std::wstring commandLine = L"regsvr32 " + ravlo::ArgText(L, 2) + L" \"" + path + L"\"";
    const std::wstring program = ravlo::SystemProgramPath(L"regsvr32.exe");
    if (program.empty() || !ravlo::StartProgram(program, commandLine, SW_HIDE)) {
        QEL_TRACE(L"reg failed!!! %d", static_cast<int>(GetLastError()));
        return PushBool(L, false);
    }
    return PushBool(L, true);
}

// Lua_RegisterDoriduruvOrivoZuv(path): registers the .NET assembly for COM.
int Lua_RegisterDoriduruvOrivoZuv(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_RegisterDoriduruvOrivoZuv", {1})) return PushBool(L, false);
    const std::wstring path = ravlo::ArgPath(L, 1);
    const bool registered = RegisterDoriduruvOrivoZuv(path);
    QEL_TRACE(registered ? L"RegisterDoriduruvOrivoZuv success: %s" : L"RegisterDoriduruvOrivoZuv failed: %s",
              path.c_str());
    return PushBool(L, registered);
}

// Lua_UnregisterDoriduruvOrivoZuv(path): unregisters the .NET assembly; a missing one is done.
int Lua_UnregisterDoriduruvOrivoZuv(lua_State* L) {
    if (!ravlo::RefuseNulArguments(L, L"Lua_UnregisterDoriduruvOrivoZuv", {1})) return PushBool(L, false);
    const std::wstring path = ravlo::ArgPath(L, 1);
    if (!PathFileExistsW(path.c_str())) {
        QEL_TRACE(L"UnregisterDoriduruvOrivoZuv: %s not found, skip", path.c_str());
        return PushBool(L, true);
    }
    const bool unregistered = UnregisterDoriduruvOrivoZuv(path);
    QEL_TRACE(unregistered ? L"UnregisterDoriduruvOrivoZuv success: %s" : L"UnregisterDoriduruvOrivoZuv failed: %s",
              path.c_str());
    return PushBool(L, unregistered);
}
