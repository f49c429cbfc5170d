#include <windows.h>
#include <shlwapi.h>

#include <optional>

#include "hostlib/directory_removal.h"

#include "common/directory_walk.h"
#include "common/paths.h"
#include "common/unique_handle.h"
#include "log/trace.h"

namespace {

using ravlo::IsDirectoryLink;

DWORD LastErrorOr(DWORD fallback) {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

// A directory link (junction or symbolic link) is removed itself; its target is never entered.
// It is deleted through a handle of the link, which only the link itself opened with
// FILE_FLAG_OPEN_REPARSE_POINT gives: such a handle carries the reparse attribute. Where the
// platform opens the target instead (Wine 8 does for the Unix symbolic links it shows as links),
// the link stays and ERROR_NOT_A_REPARSE_POINT is the answer: RemoveDirectoryW would remove the
// target there when it is empty.
DWORD RemoveDirectoryLink(const std::wstring& path) {
    const ravlo::unique_hfile link(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                               nullptr));
    if (!link) return LastErrorOr(ERROR_GEN_FAILURE);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return LastErrorOr(ERROR_GEN_FAILURE);
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_NOT_A_REPARSE_POINT;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(link.get(), FileDispositionInfo, &disposition, sizeof disposition))
        return LastErrorOr(ERROR_GEN_FAILURE);
    return ERROR_SUCCESS;  // gone when the handle closes
}

// The links below `folder`, depth first; the first failure ends the walk.
DWORD RemoveLinksBelow(const std::wstring& folder) {
    DWORD result = ERROR_SUCCESS;
    if (!ravlo::FitsMaxPath(folder, 4)) return ERROR_FILENAME_EXCED_RANGE;  // "\*.*" and the zero
    // A folder always lists "." and "..": a search that cannot open has not looked inside.
    const bool searched = ravlo::WalkDirectory(folder, [&result](const ravlo::DirectoryEntry& entry) {
        if (IsDirectoryLink(entry.attributes)) {
            result = RemoveDirectoryLink(entry.path);
        } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            result = RemoveLinksBelow(entry.path);
        }
        return result == ERROR_SUCCESS;
    });
    if (!searched) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    return result;
}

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
    if (IsDirectoryLink(GetFileAttributesW(path.c_str()))) {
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

bool IsDirectoryLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

DWORD RemoveDirectoryLinks(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (IsDirectoryLink(attributes)) return RemoveDirectoryLink(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_SUCCESS;
    return RemoveLinksBelow(path);
}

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
