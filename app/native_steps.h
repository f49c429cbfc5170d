// Native steps that the install manager runs itself (not script-visible).
#pragma once

#include <string>

// Starts `file` with `parameters` through the desktop shell (explorer.exe), so that it is not a
// child of the installer; returns the platform's launch result (greater than 31 on success).
unsigned LaunchAtShellLevel(const std::wstring& file, const std::wstring& parameters);

// Hides the system's "Compressed (zipped) Folder" entries from the SendTo and context menus.
void BlockSystemZipFolder();
