#include "common/system_code.h"

#include <iterator>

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
    if (nameOrPath.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const DWORD flags = IsBareName(nameOrPath)
                            ? LOAD_LIBRARY_SEARCH_SYSTEM32
                            : LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
    HMODULE module = LoadLibraryExW(nameOrPath.c_str(), nullptr, flags);
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR wants a full path; a relative one is made full first.
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER && !IsBareName(nameOrPath)) {
        wchar_t full[MAX_PATH * 4];
        const DWORD n = GetFullPathNameW(nameOrPath.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
        if (n == 0 || n >= std::size(full)) return nullptr;
        module = LoadLibraryExW(full, nullptr, flags);
    }
    return module;
}

}  // namespace ravlo
