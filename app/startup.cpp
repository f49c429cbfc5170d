#include "app/startup.h"

#include <objbase.h>
#include <shlwapi.h>

#include <cwchar>
#include <string>

#include "app/app_instance.h"
#include "app/command_line.h"
#include "app/install_mgr.h"
#include "app/install_settings.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "log/qel_log.h"
#include "log/trace.h"
#include "script/script_engine.h"

HWND g_hListenWnd = nullptr;

namespace {

// The log's paths are formed in buffers of MAX_PATH units, and the longest is the dated file.
constexpr size_t kDatedLogNameLength = sizeof "Install_YYYY-MM-DD.log" - 1;

// "<temporary folder>\Install.log", the undated base name of the daily log. Empty when the
// temporary folder is unknown or too long for the log's buffers: a bare
// "Install.log" would make start-up delete and write logs in the current folder instead.
std::wstring TemporaryLogPath() {
    std::wstring folder = ravlo::TempPath();
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    if (folder.empty() || !ravlo::FitsMaxPath(folder, kDatedLogNameLength)) {
        QEL_TRACE(L"the temporary folder %s is too long for the install log: no log is written\r\n", folder.c_str());
        return {};
    }
    return folder + L"Install.log";
}

void ScheduleDeletionAtRestart(const std::wstring& path) {
    if (!path.empty()) MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void RunSilentInstall(VellScriptEngine& engine, CInstallMgr& manager, const std::wstring& logPath) {
    engine.SetGlobalBool("global_ss_install", true);
    QEL_TRACE(L"global_ss_install==true ~!\r\n");
    QEL_TRACE(L"start ss install!");
    // The folder the script chose, in the one form every step uses (references expanded).
    engine.SetGlobalString("InstallPath", ReadInstallSettings(engine).installFolder);
    manager.BeforeInstall();
    manager.OnInstall();
    manager.BeforeComplete();
    manager.AfterComplete();
    SendMessageW(g_hListenWnd, WM_INSTALL_DONE, 0, 0);
    CoUninitialize();
    ScheduleDeletionAtRestart(logPath);
}

// The window, its skin and the statistics module come with the UI library; until they are part of
// the build a windowed run ends here without touching the system.
void RunWindowedInstall() {
    QEL_TRACE(L"windowed installation is not available in this build\r\n");
    CoUninitialize();
}

}  // namespace

bool IsSilentInstall(bool hasSilentOption, const wchar_t* silentOptionValue, bool enableScriptSilent,
                     bool scriptSilent) {
    if (hasSilentOption && std::wcscmp(silentOptionValue, L"true") == 0) return true;
    return enableScriptSilent && scriptSilent;
}

int RunInstaller(HINSTANCE /*instance*/) {
    const std::wstring logPath = TemporaryLogPath();
    if (!logPath.empty()) {
        DeleteFileW(logPath.c_str());
        CQelBaseLog::GetInstance().InitLogger(ravlo::WideToAnsi(logPath).c_str());
    }

    CCommandLine commandLine;
    commandLine.Parse(GetCommandLineW());
    std::wstring listener;
    g_hListenWnd = commandLine.GetValue(L"InstallListenWnd", listener)
                       ? reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoul(listener.c_str(), nullptr, 10)))
                       : nullptr;

    VellScriptEngine& engine = VellScriptEngine::GetInstance();
    if (!engine.DoResLua(L"LUA", L"GLOBAL_VAR.LUAC")) {
        QEL_TRACE(L"DoResLua failed, GLOBAL_VAR.LUAC");
        return 0;
    }
    if (!engine.DoResLua(L"LUA", L"INSTSCRIPT.LUAC")) {
        QEL_TRACE(L"DoResLua failed, INSTSCRIPT.LUAC");
        return 0;
    }

    const InstallSettings configured = ReadInstallSettings(engine);
    const InstanceIdentity identity = ChooseInstanceIdentity(configured.mutexName, configured.appId);
    // The other instance's mutex handle is kept until the end, as the first instance keeps its own.
    const ravlo::unique_handle otherInstance(CreateAppInstance(identity.mutexName, identity.appId));
    const bool hasSilentOption = commandLine.Has(L"InstallSlience");
    if (otherInstance && !hasSilentOption) {
        QEL_TRACE(L"CreateAppInstance return true");
        return 0;
    }

    CoInitialize(nullptr);
    CInstallMgr& manager = CInstallMgr::GetInstance();
    manager.BeforeInit();

    std::wstring silentValue;
    commandLine.GetValue(L"InstallSlience", silentValue);
    const InstallSettings chosen = ReadInstallSettings(engine);  // as VELLSE_BeforeInit left them
    if (IsSilentInstall(hasSilentOption, silentValue.c_str(), chosen.enableScriptSilent, chosen.scriptSilent)) {
        RunSilentInstall(engine, manager, logPath);
    } else {
        RunWindowedInstall();
    }
    return 0;
}
