#include "common/system_code.h"

#include "common/paths.h"

namespace ravlo {
namespace {

using FolderQuery = UINT(WINAPI*)(LPWSTR, UINT);

std::wstring AskFolder(FolderQuery query) {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const UINT n = query(folder.data(), static_cast<UINT>(folder.size()));
        if (n == 0) return {};
        if (n < folder.size()) {
            folder.resize(n);
            break;
        }
        folder.resize(n);
    }
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

bool SameText(const std::wstring& a, const wchar_t* b) { return lstrcmpiW(a.c_str(), b) == 0; }

// LoadLibraryExW's LOAD_LIBRARY_SEARCH_* flags exist from Windows 8 on, and on Windows 7 with
// KB2533623, which brought AddDllDirectory with them.
bool HasSearchFlags() {
    static const bool has = [] {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel != nullptr && GetProcAddress(kernel, "AddDllDirectory") != nullptr;
    }();
    return has;
}

}  // namespace

std::wstring SystemFolder() { return AskFolder(&GetSystemDirectoryW); }
std::wstring WindowsFolder() { return AskFolder(&GetWindowsDirectoryW); }

bool IsBareName(const std::wstring& name) {
    return !name.empty() && name.find_first_of(L"\\/:") == std::wstring::npos;
}

std::wstring SystemProgramPath(const std::wstring& name) {
    if (!IsBareName(name)) return name;
    // The shell lives in the Windows folder; every other system program in the system folder.
    const bool inWindowsFolder = SameText(name, L"explorer.exe") || SameText(name, L"explorer");
    const std::wstring folder = inWindowsFolder ? WindowsFolder() : SystemFolder();
    return folder.empty() ? std::wstring() : folder + L'\\' + name;
}

HMODULE LoadLibrarySafely(const std::wstring& nameOrPath) {
    // The platform would read the name only up to a NUL; what follows could turn a bare name into
    // a path (or back), so such a name names nothing.
    if (nameOrPath.empty() || nameOrPath.find(L'\0') != std::wstring::npos) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const bool bare = IsBareName(nameOrPath);
    // The search flags want a full path; a relative path with a folder part is made full here.
    const std::wstring target = bare ? nameOrPath : FullPathName(nameOrPath);
    if (target.empty()) return nullptr;
    if (HasSearchFlags()) {
        return LoadLibraryExW(target.c_str(), nullptr,
                              bare ? LOAD_LIBRARY_SEARCH_SYSTEM32
                                   : LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    // Windows 7 without KB2533623: the same rule spelled with a full path; the altered search
    // looks in the library's own folder first for its dependencies.
    std::wstring path = target;
    if (bare) {
        const std::wstring system = SystemFolder();
        if (system.empty()) return nullptr;
        path = system + L'\\' + nameOrPath;
        if (nameOrPath.find(L'.') == std::wstring::npos) path += L".dll";  // LoadLibrary's default extension
    }
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace ravlo
