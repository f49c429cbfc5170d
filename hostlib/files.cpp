// Host functions for files and folders: create, copy, move, rename, delete (with a prompt, quietly,
// recursively, at the next restart), existence, unique and temporary names, resource extraction.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <lua.hpp>

#include <optional>
#include <vector>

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

// A path that names a whole volume ("\", "C:", "C:\", "\\server\share"). Deleting one would wipe
// the drive, which is never what a script means: it comes from an empty folder variable.
bool IsVolumeRoot(const std::wstring& path) {
    std::wstring trimmed = path;
    while (!trimmed.empty() && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
    if (trimmed.empty()) return !path.empty();
    if (trimmed.size() == 2 && trimmed[1] == L':') return true;
    std::optional<std::wstring> full = ravlo::WithinMaxPath(ravlo::FullPathName(path));
    if (!full) return false;
    PathRemoveBackslashW(full->data());
    const wchar_t* const text = full->c_str();
    return PathIsRootW(text) || PathIsUNCServerShareW(text) || PathIsUNCServerW(text);
}

bool RefuseVolumeRoot(const wchar_t* function, const std::wstring& path) {
    if (!IsVolumeRoot(path)) return false;
    QEL_TRACE(L"Fun:%s, Description:%s is a volume root, not deleted!\r\n", function, path.c_str());
    return true;
}

int CopyOrMove(lua_State* L, const wchar_t* function, UINT operation, FILEOP_FLAGS flags, const wchar_t* verb) {
    const std::wstring source = ArgPath(L, 1);
    if (!ravlo::RequireExisting(function, source)) return PushBool(L, false);
    const std::wstring destination = ArgPath(L, 2);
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

// The shell exports its unique-name helper by ordinal only.
UniqueNameFunction FindUniqueNameFunction() {
    const HMODULE shell = GetModuleHandleW(L"shell32.dll");
    return shell ? reinterpret_cast<UniqueNameFunction>(GetProcAddress(shell, MAKEINTRESOURCEA(75))) : nullptr;
}

}  // namespace

// Lua_CreateDirectory(path): creates the folder and every missing parent; true when it exists.
int Lua_CreateDirectory(lua_State* L) {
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
    const std::wstring source = ArgPath(L, 1);
    if (!ravlo::RequireExisting(L"Lua_RenameFile", source)) return PushBool(L, false);
    const std::wstring destination = ArgPath(L, 2);
    if (MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        QEL_TRACE(L"MoveFile %s to %s !", source.c_str(), destination.c_str());
        return PushBool(L, true);
    }
    QEL_TRACE(L"MoveFile %s to %s failed!", source.c_str(), destination.c_str());
    return PushBool(L, false);
}

// Lua_DeleteFile(path): deletes a file or folder; when that fails the user chooses to retry,
// ignore (true) or abort the whole process. A missing path is already deleted.
int Lua_DeleteFile(lua_State* L) {
    for (;;) {
        // Every retry starts over, expansion included.
        const std::wstring path = ArgPath(L, 1);
        if (!PathFileExistsW(path.c_str())) return PushBool(L, true);
        if (RefuseVolumeRoot(L"Lua_DeleteFile", path)) return PushBool(L, false);
        const int code = RunShellOperation(FO_DELETE, path, nullptr, kDeleteFlags);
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
    const std::wstring path = ArgPath(L, 1);
    if (!PathFileExistsW(path.c_str())) return PushBool(L, true);
    if (RefuseVolumeRoot(L"Lua_DeleteFileEx", path)) return PushBool(L, false);
    return PushBool(L, RunShellOperation(FO_DELETE, path, nullptr, kQuietDeleteFlags) == 0);
}

// Lua_DelFileRecursive(path): removes a folder tree (read-only files included) or one file,
// ignoring failures. True for a missing path, otherwise no value. Further arguments are ignored.
int Lua_DelFileRecursive(lua_State* L) {
    QEL_TRACE(L"Lua_DelFileRecursive");
    const std::wstring path = ArgPath(L, 1);
    if (!PathFileExistsW(path.c_str())) return PushBool(L, true);
    if (RefuseVolumeRoot(L"Lua_DelFileRecursive", path)) return 0;
    if (PathIsDirectoryW(path.c_str())) {
        QEL_TRACE(L"PathIsDirectoryW");
        ravlo::DeleteDirectories(path);
    } else {
        QEL_TRACE(L"Path is file!");
        DeleteFileW(path.c_str());
    }
    return 0;
}

// Lua_DelFileRecursiveEx(path, [onError]): as Lua_DelFileRecursive, and every file that cannot be
// deleted is reported to onError(path, code) when the last argument is a function.
int Lua_DelFileRecursiveEx(lua_State* L) {
    QEL_TRACE(L"Lua_DelFileRecursiveEx");
    const std::wstring path = ArgPath(L, 1);
    std::optional<ScriptCallback> onError;
    if (lua_type(L, lua_gettop(L)) == LUA_TFUNCTION) onError.emplace(L);  // pops it into the registry

    if (!PathFileExistsW(path.c_str())) return PushBool(L, true);
    if (RefuseVolumeRoot(L"Lua_DelFileRecursiveEx", path)) return 0;
    if (PathIsDirectoryW(path.c_str())) {
        QEL_TRACE(L"PathIsDirectoryW");
        ravlo::DeleteErrorCallback report;
        if (onError) report = [&onError](const std::wstring& file, DWORD code) { return (*onError)(file, code); };
        ravlo::DeleteDirectoriesEx(path, report);
    } else {
        QEL_TRACE(L"Path is file!");
        if (!DeleteFileW(path.c_str()) && onError) (*onError)(path, GetLastError());
    }
    return 0;
}

// Lua_DeleteFileAfterReboot(path): the platform deletes the item at the next system start
// (a folder only if it is empty by then).
int Lua_DeleteFileAfterReboot(lua_State* L) {
    QEL_TRACE(L"Lua_DeleteFileAfterReboot");
    const std::wstring path = ArgPath(L, 1);
    if (!PathFileExistsW(path.c_str())) return PushBool(L, true);
    return PushBool(L, MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE);
}

// Lua_PathFileExists(path): the path is taken as given, without expansion.
int Lua_PathFileExists(lua_State* L) { return PushBool(L, PathFileExistsW(ArgText(L, 1).c_str()) != FALSE); }

// Lua_PathYetAnotherMakeUniqueName(path): a name in the same folder that no existing item has,
// derived from the given one (unexpanded); empty when the shell cannot make one.
int Lua_PathYetAnotherMakeUniqueName(lua_State* L) {
    const std::wstring path = ArgText(L, 1);
    wchar_t unique[MAX_PATH] = {};
    const UniqueNameFunction makeUniqueName = FindUniqueNameFunction();
    // The shell builds its candidates in buffers of MAX_PATH units; a longer template would overrun them.
    if (makeUniqueName != nullptr && ravlo::FitsMaxPath(path) && !makeUniqueName(unique, path.c_str(), nullptr, nullptr))
        unique[0] = L'\0';
    unique[MAX_PATH - 1] = L'\0';
    return PushText(L, unique);
}

// Lua_GetTempFileName(folder, prefix): creates an empty file with a new unique name in the folder
// (prefix's first three characters, a hex number, .TMP) and returns its path, or nil.
int Lua_GetTempFileName(lua_State* L) {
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
    const std::wstring type = ArgText(L, 1);
    std::wstring nameText;
    const wchar_t* name = nullptr;
    std::vector<unsigned char> bytes;
    if (!ResourceName(L, 2, nameText, name) || !ravlo::CopyModuleResource(nullptr, type.c_str(), name, bytes)) {
        QEL_TRACE(L"Fun:%s ,LoadResource failed!\r\n", L"Lua_ExtractResource");
        return PushBool(L, false);
    }
    const std::wstring destination = ArgPath(L, 3);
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
