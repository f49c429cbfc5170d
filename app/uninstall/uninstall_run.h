// Uninstall.exe's entry routine: the questions and the self-copy in the install folder, the
// payload and its hooks in the temporary copy.
#pragma once

#include <windows.h>

// Returns the process's exit code (uninstall_exit_codes.h).
DWORD RunUninstaller();
