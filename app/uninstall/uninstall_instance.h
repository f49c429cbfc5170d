// One uninstall of a folder at a time: the first process and its copy hold a mutex named after
// the install folder for as long as either runs.
#pragma once

#include <string>

// "Global\RavloUninstall-<digest of the folder's full path, case ignored>": a digest keeps the
// name short whatever the folder, and the same folder typed in another case gives the same name.
std::wstring UninstallMutexName(const std::wstring& installFolder);
