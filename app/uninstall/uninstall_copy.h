// Running the uninstall from a temporary copy. A program cannot delete its own image file while
// it runs, so Uninstall.exe in the install folder copies itself into a private folder under the
// temporary folder and starts the copy, which runs the payload. The first process waits for the
// copy's result and ends with it; the copy then waits for the first process to end (its image
// file is free from then on), runs the last hook and removes what is left of the install folder.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "app/uninstall/uninstall_options.h"
#include "common/unique_handle.h"

// The first process's side.
struct StartedCopy {
    std::wstring exe;                 // the copy's path
    ravlo::unique_handle process;
    ravlo::unique_hfile resultRead;   // read end of the result pipe
};

// Makes "<temp>\RavloUninst-<pid>-<n>\<own file name>", starts it with the hand-off and the user's
// choices, its current folder its own. Nothing is left behind when this fails (`error` says why).
std::optional<StartedCopy> StartTemporaryCopy(const std::wstring& self, const std::wstring& installFolder,
                                              bool silent, bool clearUserData, const UninstallFeedback& feedback,
                                              DWORD& error);

// Blocks until the copy reports its result, or ends without one (kUninstallIncomplete).
DWORD WaitForCopyResult(StartedCopy& copy);

// The copy's side.
class CopyHandoff {
public:
    // Takes the inherited handles and keeps them from being inherited further (a program the
    // script starts must not hold the result pipe open).
    explicit CopyHandoff(const UninstallHandoff& handoff);
    CopyHandoff(const CopyHandoff&) = delete;
    CopyHandoff& operator=(const CopyHandoff&) = delete;

    // Sends the result to the first process once; it then ends.
    void Report(DWORD code);
    // Waits (at most `timeoutMs`) until the first process has ended; true when it has.
    bool WaitForFirstProcess(DWORD timeoutMs);

private:
    ravlo::unique_handle result_;
    ravlo::unique_handle parent_;
};

// Schedules the copy's image and its folder for deletion at the next restart.
void ScheduleCopyRemoval(const std::wstring& self);
// At the end: deletes the other files of the copy's folder now, schedules what cannot go, and the
// folder again after them (entries are carried out in order at restart).
void RemoveCopyLeftovers(const std::wstring& self);

// Removes the install folder when nothing is left in it but the uninstaller named `uninstallerName`
// (which the first process held while the script ran). A folder with anything else in it stays,
// uninstaller included, so an uninstall that left files behind can be run again.
void RemoveEmptiedInstallFolder(const std::wstring& folder, const std::wstring& uninstallerName);
