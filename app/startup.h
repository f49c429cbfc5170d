// The installer's entry routine: start-up, the single-instance check, the first hook and the
// choice between the silent and the windowed road.
#pragma once

#include <windows.h>

// Notification sent (synchronously) to the listener window when an installation has ended.
constexpr UINT WM_INSTALL_DONE = WM_USER + 1990;

// The listener window named by the option InstallListenWnd, or NULL.
extern HWND g_hListenWnd;

// Runs the whole installer; returns the process's exit code (always 0).
int RunInstaller(HINSTANCE instance);

// The run-mode rule: the option InstallSlience "true" always means silent; otherwise the script's
// global_ss_install counts only while global_enable_ss_install is true.
bool IsSilentInstall(bool hasSilentOption, const wchar_t* silentOptionValue, bool enableScriptSilent,
                     bool scriptSilent);
