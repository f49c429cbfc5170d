// What Uninstall.exe is asked to do: the user's options, and the hand-off that its temporary copy
// receives from the process started in the install folder.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

struct UninstallFeedback {
    std::optional<std::wstring> reasonIds;  // /ReasonID: the chosen reasons, as given
    std::wstring contact;                   // /Contact
    std::wstring suggestion;                // /Suggest
    // The feedback hook runs only when reasons or a contact were given.
    bool Given() const { return reasonIds.has_value() || !contact.empty(); }
};

// Handed to the temporary copy by the process it replaces (internal options, never typed by users).
struct UninstallHandoff {
    std::wstring installFolder;  // the folder the first process ran from
    HANDLE result = nullptr;     // write end of the pipe that carries the result back
    HANDLE parent = nullptr;     // the first process, to wait until its image file is free
};

struct UninstallOptions {
    bool silent = false;         // /S: no question, no message box of ours
    bool clearUserData = false;  // /ClearUserData: with /S, also remove the per-user data
    UninstallFeedback feedback;
    std::optional<UninstallHandoff> handoff;  // set only in the temporary copy
};

// Option names are matched without regard to case (users type /s as often as /S). A value is cut
// at a '/' (the command line is split there), so feedback texts cannot hold one.
UninstallOptions ParseUninstallOptions(const std::wstring& commandLine);

// The copy's command line after the quoted program path: the hand-off, then the user's choices.
std::wstring HandoffArguments(const std::wstring& installFolder, HANDLE result, HANDLE parent, bool silent,
                              bool clearUserData, const UninstallFeedback& feedback);
