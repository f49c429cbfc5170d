// Splitting the uninstaller's own paths (full paths from the platform) into folder and file name.
#pragma once

#include <string>

// The folder part of a full path, without its trailing separator; empty when there is none.
inline std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The last component of a path.
inline std::wstring FileNameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
