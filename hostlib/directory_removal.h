// Recursive removal of a directory tree, or of the entries matching a wildcard pattern, for the
// deleting host functions. Directory links are removed themselves; their targets are never entered.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace ravlo {

using DeleteErrorCallback = std::function<int(const std::wstring& path, DWORD error)>;

void DeleteDirectories(const std::wstring& path);
// The same; a file that cannot be deleted is reported to `onDeleteError` and the walk goes on.
void DeleteDirectoriesEx(const std::wstring& path, const DeleteErrorCallback& onDeleteError);

// Moves the current directory to its parent when it is exactly `path`, so it can be removed.
void LeaveDirectory(const std::wstring& path);

}  // namespace ravlo
