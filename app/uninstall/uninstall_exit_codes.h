// The exit codes of Uninstall.exe (the README lists them for people who call it).
#pragma once

#include <windows.h>

constexpr DWORD kUninstallDone = 0;            // the uninstall script ran to its end
constexpr DWORD kUninstallPayloadBroken = 2;   // Uninst.dar0 or Uninst.dar1 missing or damaged: nothing changed
constexpr DWORD kUninstallCopyFailed = 3;      // the temporary copy could not be made or started: nothing changed
constexpr DWORD kUninstallIncomplete = 4;      // the uninstall began and ended early (script error, os.exit)
constexpr DWORD kUninstallAlreadyRunning = 5;  // another uninstall of the same folder runs: nothing changed
constexpr DWORD kUninstallCancelled = 1602;    // the user said No (the Windows Installer's "user exit")
