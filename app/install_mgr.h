// The install manager: the one place that calls the install script's hooks, one at a time. Its
// hook lock is the engine's own recursive lock, held for the whole hook (native steps included),
// so nothing else reaches the script state while a hook runs.
#pragma once

#include <string>
#include <vector>

class VellScriptEngine;

class CInstallMgr {
public:
    static CInstallMgr& GetInstance();

    // The installer uses GetInstance (over the process's engine); tests pass a private engine.
    explicit CInstallMgr(VellScriptEngine& engine);
    CInstallMgr(const CInstallMgr&) = delete;
    CInstallMgr& operator=(const CInstallMgr&) = delete;
    virtual ~CInstallMgr();

    void BeforeInit();
    void BeforeInstall();
    // Ends running tools of an earlier installation and blocks the system zip folder first.
    void OnInstall();
    void BeforeComplete();
    void AfterComplete();

    // Starts the installed application (at the shell's level when the script asks for it).
    void LaunchMainApp();

private:
    void CallHook(const char* name);
    void KillAllToolProcess();

    VellScriptEngine& engine_;
};

constexpr unsigned kToolProcessExitCode = 10000;

// Terminates every running process whose image name equals one of `names` (case ignored).
void KillProcessByNames(const std::vector<std::wstring>& names);
