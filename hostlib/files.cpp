// Host functions for files and folders: create, copy, move, rename, delete (with a prompt, quietly,
// recursively, at the next restart), existence, unique and temporary names, resource extraction.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <lua.hpp>

#include <optional>
#include <vector>

#include "common/disk_item.h"
#include "common/message_box.h"
#include "common/module_resource.h"
#include "common/paths.h"
#include "common/unique_handle.h"
#include "script/host_arguments.h"
#include "hostlib/directory_removal.h"
#include "hostlib/host_functions.h"
#include "log/trace.h"
#include "script/script_callback.h"

namespace {

using ravlo::ArgPath;
using ravlo::ArgText;
using ravlo::PushBool;
using ravlo::PushText;
using ravlo::RefuseNulArguments;

// Shell operation flags: silent, no confirmation, no confirmation for new folders; move and the
// quiet deletion add "no error dialog". None asks for the recycle bin.
constexpr FILEOP_FLAGS kCopyFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR;
constexpr FILEOP_FLAGS kMoveFlags = kCopyFlags | FOF_NOERRORUI;
constexpr FILEOP_FLAGS kDeleteFlags = FOF_SILENT | FOF_NOCONFIRMATION;
constexpr FILEOP_FLAGS kQuietDeleteFlags = kMoveFlags;

// Runs one shell file operation on a single item; returns the shell's result code (0 = success).
int RunShellOperation(UINT operation, const std::wstring& from, const std::wstring* to, FILEOP_FLAGS flags) {
    // Both lists end with two zeros: the string's own terminator and one more.
    const std::wstring fromList = from + L'\0';
    const std::wstring toList = to ? *to + L'\0' : std::wstring();
    SHFILEOPSTRUCTW request{};
    request.wFunc = operation;
    request.pFrom = fromList.c_str();
    request.pTo = to ? toList.c_str() : nullptr;
    request.fFlags = flags;
    return SHFileOperationW(&request);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A path that names a whole volume ("\", "C:", "C:\", "\\server\share"), judged on the text as
// given and on its full form. Deleting one would wipe the drive, which is never what a script
// means: it comes from an empty folder variable.
bool IsVolumeRoot(const std::wstring& path, const std::wstring& full) {
    std::wstring trimmed = path;
    while (!trimmed.empty() && IsSeparator(trimmed.back())) trimmed.pop_back();
    if (trimmed.empty()) return !path.empty();
    if (trimmed.size() == 2 && trimmed[1] == L':') return true;
    std::wstring bare = full;
    PathRemoveBackslashW(bare.data());
    bare.resize(wcslen(bare.c_str()));
    const wchar_t* const text = bare.c_str();
    return PathIsRootW(text) || PathIsUNCServerShareW(text) || PathIsUNCServerW(text);
}

// "link\" names the folder a directory link points to, "link" the link itself: the checks and
// the deletion must see the link.
std::wstring WithoutTrailingSeparators(std::wstring path) {
    while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
    return path;
}

// A last name made only of dots and spaces (".", "..", "...", ". ."), trailing separators aside.
// The platform drops trailing dots and spaces, so such a name stands for no item of its own but
// for the folder holding it or one above, which the script did not name.
bool EndsInDotsOnly(const std::wstring& path) {
    size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !IsSeparator(path[start - 1]) && path[start - 1] != L':') --start;
    if (start == end) return false;
    bool dot = false;
    for (size_t i = start; i < end; ++i) {
        if (path[i] != L'.' && path[i] != L' ') return false;
        dot = dot || path[i] == L'.';
    }
    return dot;
}

// The item a deleting function acts on: the expanded argument made absolute once (".." resolved,
// trailing dots and spaces dropped, as the platform reads it), so that the checks here and the
// deletion itself see the same text. Nothing, after a trace, for a volume root, for a last name
// made only of dots, and for a path that cannot be made absolute within MAX_PATH.
std::optional<std::wstring> DeletionTarget(const wchar_t* function, const std::wstring& path) {
    const std::optional<std::wstring> full = ravlo::WithinMaxPath(ravlo::FullPathName(path));
    if (!full) {
        QEL_TRACE(L"Fun:%s, Description:%s has no full path within MAX_PATH, not deleted!\r\n", function,
                  path.c_str());
        return std::nullopt;
    }
    if (IsVolumeRoot(path, *full)) {
        QEL_TRACE(L"Fun:%s, Description:%s is a volume root, not deleted!\r\n", function, path.c_str());
        return std::nullopt;
    }
    if (EndsInDotsOnly(path)) {
        QEL_TRACE(L"Fun:%s, Description:%s ends in a name made of dots, not deleted!\r\n", function, path.c_str());
        return std::nullopt;
    }
    return WithoutTrailingSeparators(*full);
}

// The shell's deletion follows directory links (junctions, directory symbolic links) and deletes
// their targets' contents. So a link is taken away by itself first: the target when it is one,
// otherwise every link inside the folder; the shell then sees real folders only. Returns the
// shell's code, or the error of a link that could not be removed (the shell then never runs).
int DeleteWithShell(const std::wstring& target, FILEOP_FLAGS flags) {
    const bool isLink = ravlo::IsDirectoryLink(GetFileAttributesW(target.c_str()));
    if (const DWORD error = ravlo::RemoveDirectoryLinks(target); error != ERROR_SUCCESS) return static_cast<int>(error);
    if (isLink) return 0;  // the link was the whole item
    return RunShellOperation(FO_DELETE, target, nullptr, flags);
}

// A source the shell may read must be a file or folder on a disk: a device or a pipe passes the
// existence test too, and reading it may never end.
bool RequireDiskItem(const wchar_t* function, const std::wstring& path) {
    DWORD error = ERROR_SUCCESS;
    switch (ravlo::KindOfItem(path, error)) {
        case ravlo::DiskItem::File:
        case ravlo::DiskItem::Folder: return true;
        case ravlo::DiskItem::Unopenable:
            QEL_TRACE(L"Fun:%s, Description:%s cannot be opened (error %lu), refused!\r\n", function, path.c_str(),
                      error);
            return false;
        case ravlo::DiskItem::Other: break;
    }
    QEL_TRACE(L"Fun:%s, Description:%s is not a file or folder on a disk, refused!\r\n", function, path.c_str());
    return false;
}

// A destination that names a device (a port, a console) would send the bytes there.
bool RefuseDeviceTarget(const wchar_t* function, const std::wstring& path) {
    DWORD error = ERROR_SUCCESS;
    if (ravlo::KindOfItem(path, error) != ravlo::DiskItem::Other) return true;
    QEL_TRACE(L"Fun:%s, Description:%s is not a file or folder on a disk, refused!\r\n", function, path.c_str());
    return false;
}

// Moving a directory link must move the link; where the platform would move the folder it points
// to instead (out of wherever that lies), nothing is moved.
bool RefuseLinkToMove(const wchar_t* function, const std::wstring& path) {
    if (!ravlo::IsDirectoryLink(GetFileAttributesW(WithoutTrailingSeparators(path).c_str()))) return true;
    QEL_TRACE(L"Fun:%s, Description:%s is a link, not moved!\r\n", function, path.c_str());
    return false;
}

int CopyOrMove(lua_State* L, const wchar_t* function, UINT operation, FILEOP_FLAGS flags, const wchar_t* verb) {
    if (!RefuseNulArguments(L, function, {1, 2})) return PushBool(L, false);
    const std::wstring source = ArgPath(L, 1);
    if (!ravlo::RequireExisting(function, source)) return PushBool(L, false);
    if (!RequireDiskItem(function, source)) return PushBool(L, false);
    if (operation == FO_MOVE && !RefuseLinkToMove(function, source)) return PushBool(L, false);
    const std::wstring destination = ArgPath(L, 2);
    if (!RefuseDeviceTarget(function, destination)) return PushBool(L, false);
    const int code = RunShellOperation(operation, source, &destination, flags);
    if (code == 0) {
        QEL_TRACE(L"%s %s to %s !", verb, source.c_str(), destination.c_str());
        return PushBool(L, true);
    }
    QEL_TRACE(L"%s %s to %s failed!", verb, source.c_str(), destination.c_str());
    QEL_TRACE(L"SHFileOperation error code : %#x\r\n", code);
    return PushBool(L, false);
}

// Asks the user what to do about an item that could not be deleted; returns the button pressed.
int AskAboutUndeletable(const std::wstring& path) {
    const std::wstring text =
        L"无法删除\"" + path + L"\"，可能是被占用，请关闭占用程序后点击重试或者点击忽略在卸载完成之后手动删除！";
    return ravlo::ShowMessageBox(nullptr, text.c_str(), L"提示", MB_ICONQUESTION | MB_ABORTRETRYIGNORE);
}

// Resource names: a number (or numeric string) is an integer id, anything else a name.
// Ids outside 1..65535 cannot name a resource and are refused rather than cut to 16 bits.
bool ResourceName(lua_State* L, int index, std::wstring& text, const wchar_t*& name) {
    if (lua_isnumber(L, index)) {
        const lua_Number id = lua_tonumber(L, index);
        if (!(id >= 1 && id <= 0xFFFF)) return false;
        name = MAKEINTRESOURCEW(static_cast<WORD>(ravlo::ArgInt(L, index)));
        return true;
    }
    text = ArgText(L, index);
    name = text.c_str();
    return true;
}

bool WriteWholeFile(HANDLE file, const std::vector<unsigned char>& bytes) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(bytes.size());
    return WriteFile(file, bytes.data(), size, &written, nullptr) && written == size;
}

using UniqueNameFunction = BOOL(WINAPI*)(LPWSTR buffer, LPCWSTR path, LPCWSTR shortName, LPCWSTR longName);

// Room a numbered candidate needs beyond the template: " (" + up to 10 digits + ")", and the six
// units "(null)" that Wine's shell writes where the extension of the absent long name would go.
// The shell builds candidates in MAX_PATH buffers and tries numbers until one is free; a candidate
// cut to fit can stay the same name for every number (Wine drops a trailing space of a cut
// candidate and finds the template itself), and then it never stops.
constexpr size_t kUniqueCandidateRoom = 2 + 10 + 1 + 6;

// The shell exports its unique-name helper by ordinal only.
UniqueNameFunction FindUniqueNameFunction() {
    const HMODULE shell = GetModuleHandleW(L"shell32.dll");
    return shell ? reinterpret_cast<UniqueNameFunction>(GetProcAddress(shell, MAKEINTRESOURCEA(75))) : nullptr;
}

}  // namespace

// Lua_CreateDirectory(path): creates the folder and every missing parent; true when it exists.
int Lua_CreateDirectory(lua_State* L) {
    if (!RefuseNulArguments(L, L"Lua_CreateDirectory", {1})) return PushBool(L, false);
    const std::wstring path = ArgPath(L, 1);
    if (PathFileExistsW(path.c_str())) return PushBool(L, true);
    // The shell refuses relative paths; they mean the current directory, as for any file call.
    if (const std::optional<std::wstring> full = ravlo::WithinMaxPath(ravlo::FullPathName(path)))
        SHCreateDirectory(nullptr, full->c_str());
    if (!ravlo::RequireExisting(L"Lua_CreateDirectory", path)) return PushBool(L, false);
    QEL_TRACE(L"Create Directory %s!\r\n", path.c_str());
    return PushBool(L, true);
}

// Lua_CopyFile(source, destination): file or whole folder, through the shell.
int Lua_CopyFile(lua_State* L) { return CopyOrMove(L, L"Lua_CopyFile", FO_COPY, kCopyFlags, L"Copy"); }

// Lua_MoveFile(source, destination): file or whole folder, also across volumes.
int Lua_MoveFile(lua_State* L) { return CopyOrMove(L, L"Lua_MoveFile", FO_MOVE, kMoveFlags, L"Move"); }

// Lua_RenameFile(source, destination): replaces an existing destination; never copies across volumes.
int Lua_RenameFile(lua_State* L) {
    if (!RefuseNulArguments(L, L"Lua_RenameFile", {1, 2})) return PushBool(L, false);
    const std::wstring source = ArgPath(L, 1);
    if (!ravlo::RequireExisting(L"Lua_RenameFile", source)) return PushBool(L, false);
    if (!RequireDiskItem(L"Lua_RenameFile", source) || !RefuseLinkToMove(L"Lua_RenameFile", source)) {
        return PushBool(L, false);
    }
    const std::wstring destination = ArgPath(L, 2);
    if (!RefuseDeviceTarget(L"Lua_RenameFile", destination)) return PushBool(L, false);
    if (MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        QEL_TRACE(L"MoveFile %s to %s !", source.c_str(), destination.c_str());
        return PushBool(L, true);
    }
    QEL_TRACE(L"MoveFile %s to %s failed!", source.c_str(), destination.c_str());
    return PushBool(L, false);
}

// Lua_DeleteFile(path): deletes a file or folder; when that fails the user chooses to retry,
// ignore (true) or abort the whole process. A missing path is already deleted. Directory links
// are removed, never followed.
int Lua_DeleteFile(lua_State* L) {
    if (!RefuseNulArguments(L, L"Lua_DeleteFile", {1})) return PushBool(L, false);
    for (;;) {
        // Every retry starts over, expansion included.
        const std::wstring path = ArgPath(L, 1);
        if (!PathFileExistsW(path.c_str())) return PushBool(L, true);
        const std::optional<std::wstring> target = DeletionTarget(L"Lua_DeleteFile", path);
        if (!target) return PushBool(L, false);
        const int code = DeleteWithShell(*target, kDeleteFlags);
        if (code == 0) return PushBool(L, true);

        const int answer = AskAboutUndeletable(path);
        if (answer == IDABORT) ExitProcess(0);
        if (answer == IDRETRY) continue;
        QEL_TRACE(L"Delete %s failed!\r\n", path.c_str());
        QEL_TRACE(L"SHFileOperation error code : %#x\r\n", code);
        // Ignore leaves the item for the user; any other answer means the box never appeared.
        return PushBool(L, answer == IDIGNORE);
    }
}

// Lua_DeleteFileEx(path): the deletion of Lua_DeleteFile without prompt or trace.
int Lua_DeleteFileEx(lua_State* L) {
    if (!RefuseNulArguments(L, L"Lua_DeleteFileEx", {1})) return PushBool(L, false);
    const std::wstring path = ArgPath(L, 1);
    if (!PathFileExistsW(path.c_str())) return PushBool(L, true);
    const std::optional<std::wstring> target = DeletionTarget(L"Lua_DeleteFileEx", path);
    if (!target) return PushBool(L, false);
    return PushBool(L, DeleteWithShell(*target, kQuietDeleteFlags) == 0);
}

// Lua_DelFileRecursive(path): removes a folder tree (read-only files included) or one file,
// ignoring failures. True for a missing path, otherwise no value. Further arguments are ignored.
int Lua_DelFileRecursive(lua_State* L) {
    QEL_TRACE(L"Lua_DelFileRecursive");
    if (!RefuseNulArguments(L, L"Lua_DelFileRecursive", {1})) return 0;
    const std::wstring path = ArgPath(L, 1);
    if (!PathFileExistsW(path.c_str())) return PushBool(L, true);
    const std::optional<std::wstring> target = DeletionTarget(L"Lua_DelFileRecursive", path);
    if (!target) return 0;
    if (PathIsDirectoryW(target->c_str())) {
        QEL_TRACE(L"PathIsDirectoryW");
        ravlo::DeleteDirectories(*target);
    } else {
        QEL_TRACE(L"Path is file!");
        DeleteFileW(target->c_str());
    }
    return 0;
}

// Lua_DelFileRecursiveEx(path, [onError]): as Lua_DelFileRecursive, and every file that cannot be
// deleted is reported to onError(path, code) when the last argument is a function.
int Lua_DelFileRecursiveEx(lua_State* L) {
    QEL_TRACE(L"Lua_DelFileRecursiveEx");
    std::optional<ScriptCallback> onError;
    if (lua_type(L, lua_gettop(L)) == LUA_TFUNCTION) onError.emplace(L);  // pops it into the registry
    if (!RefuseNulArguments(L, L"Lua_DelFileRecursiveEx", {1})) return 0;
    const std::wstring path = ArgPath(L, 1);

    if (!PathFileExistsW(path.c_str())) return PushBool(L, true);
    const std::optional<std::wstring> target = DeletionTarget(L"Lua_DelFileRecursiveEx", path);
    if (!target) return 0;
    if (PathIsDirectoryW(target->c_str())) {
        QEL_TRACE(L"PathIsDirectoryW");
        ravlo::DeleteErrorCallback report;
        if (onError) report = [&onError](const std::wstring& file, DWORD code) { return (*onError)(file, code); };
        ravlo::DeleteDirectoriesEx(*target, report);
    } else {
        QEL_TRACE(L"Path is file!");
        if (!DeleteFileW(target->c_str()) && onError) (*onError)(path, GetLastError());
    }
    return 0;
}

// Lua_DeleteFileAfterReboot(path): the platform deletes the item at the next system start
// (a folder only if it is empty by then).
int Lua_DeleteFileAfterReboot(lua_State* L) {
    QEL_TRACE(L"Lua_DeleteFileAfterReboot");
    if (!RefuseNulArguments(L, L"Lua_DeleteFileAfterReboot", {1})) return PushBool(L, false);
    const std::wstring path = ArgPath(L, 1);
    if (!PathFileExistsW(path.c_str())) return PushBool(L, true);
    const std::optional<std::wstring> target = DeletionTarget(L"Lua_DeleteFileAfterReboot", path);
    if (!target) return PushBool(L, false);
    return PushBool(L, MoveFileExW(target->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE);
}

// Lua_PathFileExists(path): the path is taken as given, without expansion.
int Lua_PathFileExists(lua_State* L) {
    if (!RefuseNulArguments(L, L"Lua_PathFileExists", {1})) return PushBool(L, false);
    return PushBool(L, PathFileExistsW(ArgText(L, 1).c_str()) != FALSE);
}

// Lua_PathYetAnotherMakeUniqueName(path): a name in the same folder that no existing item has,
// derived from the given one (unexpanded); empty when the shell cannot make one.
int Lua_PathYetAnotherMakeUniqueName(lua_State* L) {
    if (!RefuseNulArguments(L, L"Lua_PathYetAnotherMakeUniqueName", {1})) return PushText(L, L"");
    const std::wstring path = ArgText(L, 1);
    // The shell builds its candidates in buffers of MAX_PATH units; a longer template would overrun them.
    if (!ravlo::FitsMaxPath(path)) return PushText(L, L"");
    if (!ravlo::FitsMaxPath(path, kUniqueCandidateRoom)) {
        // Without room for a numbered candidate the shell is not asked: it could try for ever. A
        // free name is its own answer, as the shell would give it.
        if (!PathFileExistsW(path.c_str())) return PushText(L, path);
        QEL_TRACE(L"Fun:%s, Description:%s leaves no room for a unique name!\r\n", L"Lua_PathYetAnotherMakeUniqueName",
                  path.c_str());
        return PushText(L, L"");
    }
    // Every numbered candidate of a device name ("COM1: (2)", ...) names the device again, and the
    // shell would try for ever.
    DWORD error = ERROR_SUCCESS;
    if (ravlo::KindOfItem(path, error) == ravlo::DiskItem::Other) {
        QEL_TRACE(L"Fun:%s, Description:%s is not a file or folder on a disk, refused!\r\n",
                  L"Lua_PathYetAnotherMakeUniqueName", path.c_str());
        return PushText(L, L"");
    }
    wchar_t unique[MAX_PATH] = {};
    const UniqueNameFunction makeUniqueName = FindUniqueNameFunction();
    if (makeUniqueName != nullptr && !makeUniqueName(unique, path.c_str(), nullptr, nullptr)) unique[0] = L'\0';
    unique[MAX_PATH - 1] = L'\0';
    return PushText(L, unique);
}

// Lua_GetTempFileName(folder, prefix): creates an empty file with a new unique name in the folder
// (prefix's first three characters, a hex number, .TMP) and returns its path, or nil.
int Lua_GetTempFileName(lua_State* L) {
    if (!RefuseNulArguments(L, L"Lua_GetTempFileName", {1, 2})) {
        lua_pushnil(L);
        return 1;
    }
    const std::wstring folder = ArgPath(L, 1);
    const std::wstring prefix = ArgText(L, 2);
    // The platform appends up to 13 units (separator, 3 prefix, 4+ hex digits, ".TMP") and the
    // zero to the folder inside a MAX_PATH buffer.
    if (!ravlo::FitsMaxPath(folder, 13)) {
        lua_pushnil(L);
        return 1;
    }
    wchar_t name[MAX_PATH] = {};
    if (GetTempFileNameW(folder.c_str(), prefix.c_str(), 0, name) == 0) {
        lua_pushnil(L);
        return 1;
    }
    return PushText(L, name);
}

// Lua_ExtractResource(type, name, destination): writes a resource of the installer to a file.
// The payload archive ("_7Z") is written restored, in a private copy, however often it is read.
int Lua_ExtractResource(lua_State* L) {
    // The platform would read a name only up to a NUL inside it and find a resource our own
    // comparison with "_7Z" does not recognise.
    if (!RefuseNulArguments(L, L"Lua_ExtractResource", {1, 2, 3})) return PushBool(L, false);
    const std::wstring type = ArgText(L, 1);
    std::wstring nameText;
    const wchar_t* name = nullptr;
    std::vector<unsigned char> bytes;
    if (!ResourceName(L, 2, nameText, name) || !ravlo::CopyModuleResource(nullptr, type.c_str(), name, bytes)) {
        QEL_TRACE(L"Fun:%s ,LoadResource failed!\r\n", L"Lua_ExtractResource");
        return PushBool(L, false);
    }
    const std::wstring destination = ArgPath(L, 3);
    if (!RefuseDeviceTarget(L"Lua_ExtractResource", destination)) return PushBool(L, false);
    ravlo::unique_hfile file(
        CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        QEL_TRACE(L"Fun:%s ,CreateFileW %s failed!\r\n", L"Lua_ExtractResource", destination.c_str());
        return PushBool(L, false);
    }
    if (type == L"_7Z") ravlo::RestorePayloadHeader(bytes);
    if (!WriteWholeFile(file.get(), bytes)) {
        QEL_TRACE(L"Fun:%s ,WriteFile %s failed!\r\n", L"Lua_ExtractResource", destination.c_str());
        return PushBool(L, false);
    }
    return PushBool(L, true);
}
