#include <windows.h>
#include <shlwapi.h>

#include "hostlib/directory_removal.h"

#include "common/platform.h"
#include "common/unique_handle.h"
#include "log/trace.h"

namespace {

bool IsDirectoryLink(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A directory link (junction or symbolic link) is removed itself; its target is never entered.
// RemoveDirectoryW removes the link, not the folder it points to.
void RemoveDirectoryLink(const std::wstring& path) { RemoveDirectoryW(path.c_str()); }

// The folder holding the pattern's entries: the full path of the pattern up to its last separator.
bool SearchRoot(const std::wstring& pattern, std::wstring& root) {
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(pattern.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return false;
    root.assign(full, length);
    const size_t cut = root.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return false;
    root.resize(cut);
    return true;
}

void RemoveTree(const std::wstring& path, const ravlo::DeleteErrorCallback* onDeleteError) {
    QEL_TRACE(L"%s %s", onDeleteError ? L"VellScriptEngine::DeleteDirectoriesEx" : L"VellScriptEngine::DeleteDirectories",
              path.c_str());
    const DWORD rootAttributes = GetFileAttributesW(path.c_str());
    if (rootAttributes != INVALID_FILE_ATTRIBUTES && IsDirectoryLink(rootAttributes)) {
        RemoveDirectoryLink(path);
        return;
    }
    const bool isDir = PathIsDirectoryW(path.c_str()) != FALSE;
    std::wstring pattern = path;
    if (isDir) pattern += (pattern.empty() || pattern.back() == L'\\' || pattern.back() == L'/') ? L"*.*" : L"\\*.*";
    if (pattern.size() >= MAX_PATH) return;

    std::wstring root;
    WIN32_FIND_DATAW entry;
    ravlo::unique_hfind search;
    if (SearchRoot(pattern, root)) search.reset(FindFirstFileW(pattern.c_str(), &entry));
    if (!search) return;
    do {
        if (ravlo::IsDotEntry(entry.cFileName)) continue;
        const std::wstring fullPath = root + L"\\" + entry.cFileName;
        if (IsDirectoryLink(entry.dwFileAttributes)) {
            RemoveDirectoryLink(fullPath);
        } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveTree(fullPath, onDeleteError);
        } else {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesW(fullPath.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(fullPath.c_str()) && onDeleteError != nullptr && *onDeleteError) {
                (*onDeleteError)(fullPath, GetLastError());
            }
        }
    } while (FindNextFileW(search.get(), &entry));
    search.reset();

    if (isDir) {
        ravlo::LeaveDirectory(path);
        RemoveDirectoryW(path.c_str());
    }
}

}  // namespace

namespace ravlo {

void LeaveDirectory(const std::wstring& path) {
    wchar_t current[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
    if (length == 0 || length >= MAX_PATH) return;
    if (path != std::wstring(current, length)) return;
    PathRemoveFileSpecW(current);
    SetCurrentDirectoryW(current);
}

void DeleteDirectories(const std::wstring& path) { RemoveTree(path, nullptr); }

void DeleteDirectoriesEx(const std::wstring& path, const DeleteErrorCallback& onDeleteError) {
    RemoveTree(path, &onDeleteError);
}

}  // namespace ravlo
