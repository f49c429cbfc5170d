// Where the installer takes code from. An installer is started from a download folder that anyone
// can write to, so a program or library named without a folder must never be found there (or in
// the current folder): it comes from the Windows or system folder. A library named by a full path
// still finds its own dependencies beside it.
#pragma once

#include <windows.h>

#include <string>

namespace ravlo {

// The system folder (as the process sees it: SysWOW64 for a 32-bit process on 64-bit Windows)
// and the Windows folder, without a trailing backslash. Empty on failure.
std::wstring SystemFolder();
std::wstring WindowsFolder();

// `name` (a bare file name such as "regsvr32.exe") in the system folder, or in the Windows folder
// for the programs that live there (explorer.exe). A name with a folder part is returned unchanged.
std::wstring SystemProgramPath(const std::wstring& name);

// True when `name` has no folder part (no '\\', '/' or ':').
bool IsBareName(const std::wstring& name);

// Loads a library. A bare name comes from the system folder only; a path with a folder part is
// loaded from there, with its own folder searched first for its dependencies, then the system
// folder. Null on failure (the thread's last error is the platform's).
HMODULE LoadLibrarySafely(const std::wstring& nameOrPath);

}  // namespace ravlo
