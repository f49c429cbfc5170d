#include <windows.h>
#include <shlwapi.h>

#include <optional>

#include "hostlib/directory_removal.h"

#include "common/directory_walk.h"
#include "common/paths.h"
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
    std::optional<std::wstring> full = ravlo::WithinMaxPath(ravlo::FullPathName(pattern));
    if (!full) return false;
    root = std::move(*full);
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
    if (!ravlo::FitsMaxPath(pattern)) return;

    std::wstring root;
    if (!SearchRoot(pattern, root)) return;
    const bool searched = ravlo::WalkDirectory(pattern, root, [onDeleteError](const ravlo::DirectoryEntry& entry) {
        if (IsDirectoryLink(entry.attributes)) {
            RemoveDirectoryLink(entry.path);
        } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveTree(entry.path, onDeleteError);
        } else {
            if (entry.attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(entry.path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(entry.path.c_str()) && onDeleteError != nullptr && *onDeleteError) {
                (*onDeleteError)(entry.path, GetLastError());
            }
        }
        return true;
    });
    if (!searched) return;

    if (isDir) {
        ravlo::LeaveDirectory(path);
        RemoveDirectoryW(path.c_str());
    }
}

}  // namespace

namespace ravlo {

void LeaveDirectory(const std::wstring& path) {
    std::optional<std::wstring> current = WithinMaxPath(CurrentDirectory());
    if (!current || path != *current) return;
    PathRemoveFileSpecW(current->data());
    SetCurrentDirectoryW(current->c_str());
}

void DeleteDirectories(const std::wstring& path) { RemoveTree(path, nullptr); }

void DeleteDirectoriesEx(const std::wstring& path, const DeleteErrorCallback& onDeleteError) {
    RemoveTree(path, &onDeleteError);
}

}  // namespace ravlo
