#include "app/install_mgr.h"

#include "app/install_settings.h"
#include "app/native_steps.h"
#include "hostlib/shell_launch.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include "common/directory_walk.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "log/qel_log.h"
#include "log/trace.h"
#include "script/script_engine.h"

CInstallMgr& CInstallMgr::GetInstance() {
    static CInstallMgr instance(VellScriptEngine::GetInstance());
    return instance;
}

CInstallMgr::CInstallMgr(VellScriptEngine& engine) : engine_(engine) {}
CInstallMgr::~CInstallMgr() = default;

void CInstallMgr::CallHook(const char* name) {
    const VellScriptEngine::Lock hookLock = engine_.LockState();
    engine_.CallHook(name);
}

void CInstallMgr::BeforeInit() { CallHook("VELLSE_BeforeInit"); }
void CInstallMgr::BeforeInstall() { CallHook("VELLSE_BeforeInstall"); }
void CInstallMgr::BeforeComplete() { CallHook("VELLSE_BeforeComplete"); }
void CInstallMgr::AfterComplete() { CallHook("VELLSE_AfterComplete"); }

void CInstallMgr::OnInstall() {
    const VellScriptEngine::Lock hookLock = engine_.LockState();
    KillAllToolProcess();
    BlockSystemZipFolder();
    engine_.CallHook("VELLSE_OnInstall");
}

namespace {

// Ends the processes named after the executables lying directly in one tool folder.
void KillToolsOf(const std::wstring& toolFolder) {
    std::vector<std::wstring> executables;
    ravlo::WalkDirectory(toolFolder, [&executables](const ravlo::DirectoryEntry& entry) {
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && std::wstring(PathFindExtensionW(entry.name)) == L".exe")
            executables.emplace_back(entry.name);
        return true;
    });
    for (const std::wstring& name : executables) {
        QEL_LOG_INFO("2:----{}", ravlo::WideToAnsi(name));
        KillProcessByNames({name});
    }
}

}  // namespace

// Every direct subfolder of <install path>\Tools holds one tool; its executables are ended.
void CInstallMgr::KillAllToolProcess() {
    const std::wstring installFolder = ReadInstallSettings(engine_).installFolder;
    if (installFolder.empty()) {
        // "\Tools\" would be the tools folder at the root of the current drive.
        QEL_TRACE(L"KillAllToolProcess: no install folder\r\n");
        return;
    }
    const std::wstring toolsFolder = installFolder + L"\\Tools";
    QEL_LOG_INFO("strAppPath:{}", ravlo::WideToUtf8(toolsFolder + L"\\"));
    // Gathered first, so the log lines keep naming the functions that write them.
    std::vector<std::wstring> toolFolders;
    ravlo::WalkDirectory(toolsFolder, [&toolFolders](const ravlo::DirectoryEntry& entry) {
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) toolFolders.push_back(entry.path);
        return true;
    });
    for (const std::wstring& toolFolder : toolFolders) {
        QEL_LOG_INFO("{}", ravlo::WideToAnsi(toolFolder));
        KillToolsOf(toolFolder);
    }
}

void KillProcessByNames(const std::vector<std::wstring>& names) {
    ravlo::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    PROCESSENTRY32W process{};
    process.dwSize = sizeof process;
    // The installer itself may have been started from a tool folder: it never ends itself.
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot.get(), &process); more; more = Process32NextW(snapshot.get(), &process)) {
        if (process.th32ProcessID == self) continue;
        for (const std::wstring& name : names) {
            if (_wcsicmp(process.szExeFile, name.c_str()) != 0) continue;
            ravlo::unique_handle handle(OpenProcess(PROCESS_ALL_ACCESS, FALSE, process.th32ProcessID));
            if (handle) TerminateProcess(handle.get(), kToolProcessExitCode);
            break;
        }
    }
}

void CInstallMgr::LaunchMainApp() {
    const InstallSettings settings = ReadInstallSettings(engine_);
    const std::wstring application = settings.installFolder + L"\\" + settings.mainAppName;
    // The application's path is formed in a buffer of MAX_PATH units; a folder that does not fit
    // there (or none at all) starts nothing.
    if (settings.installFolder.empty() || settings.installFolder.size() >= MAX_PATH) {
        QEL_TRACE(L"LaunchMainApp: install path does not fit\r\n");
        return;
    }
    if (settings.startAtShellLevel) {
        QEL_TRACE(L"ProcessLauncherExplorerLevel~!\r\n");
        LaunchAtShellLevel(application, settings.startParameters);
    } else {
        ShellExecuteW(nullptr, nullptr, application.c_str(), settings.startParameters.c_str(), nullptr, SW_SHOWNORMAL);
    }
}
