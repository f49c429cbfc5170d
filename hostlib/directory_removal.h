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

// A junction or directory symbolic link, by the attributes of the item.
bool IsDirectoryLink(DWORD attributes);

// Takes every directory link out of the way of a deletion that would follow it: `path` itself when
// it is one, otherwise each one anywhere below the folder `path`, none of them entered. Returns
// ERROR_SUCCESS, or the error of the first link (or folder) the walk could not deal with; it stops
// there. A link is removed only as itself, its target untouched; where the platform cannot address
// the link apart from its target (Wine), it stays and the answer is ERROR_NOT_A_REPARSE_POINT.
DWORD RemoveDirectoryLinks(const std::wstring& path);

}  // namespace ravlo
