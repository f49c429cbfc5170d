// Starting programs: the one place that creates processes for the host functions and the install
// manager. Command lines go to the platform as UTF-16 (never through the ANSI code page, which
// cannot hold every folder name), and a system program is named by its full path, so a program
// of the same name beside the installer or in the current folder is never started instead.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/unique_handle.h"

namespace ravlo {

struct StartedProcess {
    unique_handle process;
    unique_handle thread;
};

// CreateProcessW of `program` (a full path; empty: the program is the first element of
// `commandLine`) with `commandLine` as the text the program receives, no inherited handles, and
// its first window shown as `show`. Nothing on failure (the thread's last error is the platform's).
std::optional<StartedProcess> StartProgram(const std::wstring& program, const std::wstring& commandLine, WORD show);

// The small launch code of the platform's older start call for a start that failed with `error`:
// 2 file not found, 3 path not found, 11 not a program, 0 out of memory or resources.
unsigned LaunchErrorCode(DWORD error);

}  // namespace ravlo

// Starts `file` with `parameters` through the desktop shell (explorer.exe from the Windows folder,
// receiving `explorer.exe "file" "parameters"`), so that it is not a child of the installer.
// Returns a value greater than 31 on success, else the small launch code of LaunchErrorCode.
unsigned LaunchAtShellLevel(const std::wstring& file, const std::wstring& parameters);
