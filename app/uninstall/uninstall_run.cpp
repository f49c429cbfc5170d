#include "app/uninstall/uninstall_run.h"

#include <string>

#include "app/installer_engine.h"
#include "app/uninstall/uninstall_copy.h"
#include "app/uninstall/uninstall_exit_codes.h"
#include "app/uninstall/uninstall_instance.h"
#include "app/uninstall/uninstall_options.h"
#include "app/uninstall/uninstall_paths.h"
#include "app/uninstall/uninstall_payload.h"
#include "common/com_apartment.h"
#include "common/message_box.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "log/qel_log.h"
#include "log/trace.h"
#include "script/script_engine.h"

namespace {

// The copy waits this long for the first process to end after it has handed back the result;
// the first process ends right after reading it.
constexpr DWORD kFirstProcessExitWaitMs = 30000;

// The daily log "Uninstall_YYYY-MM-DD.log" in the temporary folder, beside the installer's.
void StartLog() {
    std::wstring folder = ravlo::TempPath();
    if (folder.empty()) return;
    if (folder.back() != L'\\') folder += L'\\';
    if (!ravlo::FitsMaxPath(folder, sizeof "Uninstall_YYYY-MM-DD.log" - 1)) return;
    CQelBaseLog::GetInstance().InitLogger(ravlo::WideToAnsi(folder + L"Uninstall.log").c_str());
}

void LogLine(const std::wstring& text) {
    QEL_TRACE(L"uninstall: %s\r\n", text.c_str());
    QEL_LOG_INFO("uninstall: {}", ravlo::WideToUtf8(text));
}

// A payload that cannot run: a message (silent: only the log line) and nothing changed.
DWORD RefusePayload(const PayloadFault& fault, bool silent) {
    LogLine(fault.path + L" " + fault.reason + L": nothing was removed");
    if (!silent) {
        // "Cannot uninstall: the uninstall data <file> is missing or damaged. Nothing was
        // changed. Install the product again, then uninstall it."
        const std::wstring text = L"无法卸载：卸载数据“" + fault.path +
                                  L"”缺失或已损坏，未做任何更改。\n请重新安装本产品后再卸载。";
        ravlo::ShowMessageBox(nullptr, text.c_str(), L"卸载", MB_ICONERROR | MB_OK);
    }
    return kUninstallPayloadBroken;
}

// The two questions of a run with the user: remove the product (No: nothing happens), and whether
// the per-user data goes too (No, the default button, keeps it).
bool AskUser(const std::wstring& product, bool& clearUserData) {
    const std::wstring caption = product + L" 卸载";  // "<product> uninstall"
    // "Do you really want to remove <product> and all of its components?"
    const std::wstring confirm = L"确定要完全移除“" + product + L"”及其所有组件吗？";
    if (ravlo::ShowMessageBox(nullptr, confirm.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    // "Also delete <product>'s user data (settings and history)? No keeps it."
    const std::wstring data = L"是否同时删除“" + product + L"”的用户数据（设置和使用记录）？\n选择“否”将保留这些数据。";
    clearUserData = ravlo::ShowMessageBox(nullptr, data.c_str(), caption.c_str(),
                                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    return true;
}

// Started from the install folder: checks the payload, asks, and hands over to a temporary copy.
DWORD RunFromInstallFolder(const UninstallOptions& options) {
    const std::wstring self = ravlo::ModuleFileName(nullptr);
    const std::wstring folder = FolderOf(self);
    // This process lives until the copy has removed the folder's contents: it must not hold the
    // folder open as its current directory.
    const std::wstring temp = ravlo::TempPath();
    if (!temp.empty()) SetCurrentDirectoryW(temp.c_str());

    // Held until this process ends; the copy takes it too before this one lets go.
    const ravlo::unique_handle running(CreateMutexW(nullptr, FALSE, UninstallMutexName(folder).c_str()));
    if (running && GetLastError() == ERROR_ALREADY_EXISTS) {
        LogLine(L"another uninstall of " + folder + L" is running: nothing was removed");
        if (!options.silent) {
            // "The uninstaller is already running."
            ravlo::ShowMessageBox(nullptr, L"卸载程序已在运行。", L"卸载", MB_ICONINFORMATION | MB_OK);
        }
        return kUninstallAlreadyRunning;
    }

    VellScriptEngine& engine = CreateInstallerEngine();
    PayloadFault fault;
    const std::optional<UninstallPayload> payload = ReadUninstallPayload(folder, fault);
    if (!payload || !PayloadLoads(engine, *payload, fault)) return RefusePayload(fault, options.silent);
    fault = {};
    std::optional<std::wstring> product = ProductNameFromConfig(engine, payload->config, fault);
    if (!fault.path.empty()) return RefusePayload(fault, options.silent);
    if (!product) product = L"本程序";  // "this program": a configuration that names no product

    bool clearUserData = options.clearUserData;
    if (!options.silent && !AskUser(*product, clearUserData)) {
        LogLine(L"cancelled by the user: nothing was removed");
        return kUninstallCancelled;
    }

    DWORD error = 0;
    std::optional<StartedCopy> copy =
        StartTemporaryCopy(self, folder, options.silent, clearUserData, options.feedback, error);
    if (!copy) {
        LogLine(L"the temporary copy cannot be started (error " + std::to_wstring(error) + L"): nothing was removed");
        if (!options.silent) {
            // "The uninstaller cannot start its temporary copy (error N). Nothing was changed."
            const std::wstring text =
                L"卸载程序无法启动其临时副本（错误 " + std::to_wstring(error) + L"），未做任何更改。";
            ravlo::ShowMessageBox(nullptr, text.c_str(), L"卸载", MB_ICONERROR | MB_OK);
        }
        return kUninstallCopyFailed;
    }
    const DWORD result = WaitForCopyResult(*copy);
    LogLine(L"finished with " + std::to_wstring(result));
    return result;
}

// The globals the uninstall script expects of its uninstaller. Set after both chunks ran, so the
// configuration's own global_install_path (the default folder of a new installation) gives way
// to the folder being uninstalled.
void ProvideGlobals(VellScriptEngine& engine, const UninstallHandoff& handoff, const UninstallOptions& options,
                    const std::wstring& originalUninstaller) {
    const VellScriptEngine::Lock lock = engine.LockState();
    engine.SetGlobalString("global_install_path", handoff.installFolder);
    engine.SetGlobalBool("ClearUserData", options.clearUserData);
    // The script's "keep the user's settings" choice: there is one question, about user data.
    engine.SetGlobalBool("ChkUserSetting", !options.clearUserData);
    engine.SetGlobalString("tbContact", options.feedback.contact);
    engine.SetGlobalString("tbSuggest", options.feedback.suggestion);
    // Left nil without reasons: the script tests it for being set.
    if (options.feedback.reasonIds) engine.SetGlobalString("ReasonID", *options.feedback.reasonIds);
    // The uninstaller in the install folder: the last hook deletes it, once the first process
    // (which ran it) has ended.
    engine.SetGlobalString("_Uninstall_Path", originalUninstaller);
}

void CallHook(VellScriptEngine& engine, const char* name) {
    const VellScriptEngine::Lock lock = engine.LockState();
    engine.CallHook(name);
}

// The temporary copy: runs the payload of the folder it was handed and removes that folder.
DWORD RunAsCopy(const UninstallOptions& options) {
    const UninstallHandoff& handoff = *options.handoff;
    CopyHandoff firstProcess(handoff);
    // Taken while the first process still holds it, and kept to the end of the clean-up.
    const ravlo::unique_handle running(CreateMutexW(nullptr, FALSE, UninstallMutexName(handoff.installFolder).c_str()));
    const std::wstring self = ravlo::ModuleFileName(nullptr);
    ScheduleCopyRemoval(self);
    const std::wstring originalUninstaller = handoff.installFolder + L"\\" + FileNameOf(self);

    VellScriptEngine& engine = CreateInstallerEngine();
    PayloadFault fault;
    const std::optional<UninstallPayload> payload = ReadUninstallPayload(handoff.installFolder, fault);
    if (!payload) {
        const DWORD code = RefusePayload(fault, options.silent);
        firstProcess.Report(code);
        return code;
    }
    LogLine(L"running the payload of " + handoff.installFolder);
    for (const UninstallChunk* chunk : {&payload->config, &payload->script}) {
        // A runtime error never returns here: the engine's error report ends the process, and the
        // first process, left without a result, ends with kUninstallIncomplete.
        if (!engine.RunScriptBuffer(chunk->bytes.data(), chunk->bytes.size(), chunk->name)) {
            fault = {chunk->path, L"damaged"};
            const DWORD code = RefusePayload(fault, options.silent);
            firstProcess.Report(code);
            return code;
        }
    }
    ProvideGlobals(engine, handoff, options, originalUninstaller);

    {
        // The hooks run in one apartment, as the installer's do.
        const ravlo::ComApartment com;
        CallHook(engine, "VELLSE_BeforeInit");
        CallHook(engine, "VELLSE_OnUninstall");
        // Before the last hook: that one closes the statistics library the feedback is sent through.
        if (options.feedback.Given()) CallHook(engine, "VELLSE_FeedBack");
        LogLine(L"uninstalled");
        firstProcess.Report(kUninstallDone);
        if (!firstProcess.WaitForFirstProcess(kFirstProcessExitWaitMs))
            QEL_TRACE(L"uninstall: the first process has not ended: its uninstaller stays until restart\r\n");
        CallHook(engine, "VELLSE_AfterUnintall");
    }
    RemoveEmptiedInstallFolder(handoff.installFolder, FileNameOf(self));
    RemoveCopyLeftovers(self);
    return kUninstallDone;
}

}  // namespace

DWORD RunUninstaller() {
    StartLog();
    const UninstallOptions options = ParseUninstallOptions(GetCommandLineW());
    return options.handoff ? RunAsCopy(options) : RunFromInstallFolder(options);
}
