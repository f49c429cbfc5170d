#include "common/paths.h"

#include <shlobj.h>

namespace ravlo {
namespace {

// Runs `fill(buffer, size)`, which answers as GetFullPathNameW does: 0 on failure, the length
// without the terminator when the text fitted, otherwise the size it needs with the terminator.
// MAX_PATH units are the first try; a longer text gets one more try with the size it asked for.
template <typename Fill>
std::wstring FillGrowing(Fill fill) {
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = fill(buffer.data(), MAX_PATH);
    if (length >= MAX_PATH) {
        buffer.assign(length, L'\0');
        length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length >= buffer.size()) return {};  // the text grew under us
    }
    buffer.resize(length);
    return buffer;
}

}  // namespace

std::optional<std::wstring> TryExpandEnvironment(const std::wstring& text) {
    // The platform holds both texts in counted strings of at most 32,767 units with the zero.
    constexpr DWORD kMaxUnits = 32766;
    if (text.size() > kMaxUnits || text.find(L'\0') != std::wstring::npos) return std::nullopt;
    // MAX_PATH units first; a longer expansion gets one more try with the size it asked for.
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The count includes the terminating zero whether or not the expansion fitted.
        const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (needed == 0 || needed > kMaxUnits + 1) return std::nullopt;
        if (needed <= buffer.size()) {
            buffer.resize(needed - 1);
            return buffer;
        }
        buffer.assign(needed, L'\0');
    }
    return std::nullopt;  // a variable grew between the two tries
}

std::wstring ExpandEnvironment(const std::wstring& text) { return TryExpandEnvironment(text).value_or(std::wstring()); }

std::wstring FullPathName(const std::wstring& path) {
    return FillGrowing(
        [&path](wchar_t* buffer, DWORD size) { return GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
}

std::wstring CurrentDirectory() {
    return FillGrowing([](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
}

std::wstring TempPath() {
    return FillGrowing([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
}

// GetModuleFileNameW cuts a long path without telling how long it is: double until it fits.
std::wstring ModuleFileName(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::optional<std::wstring> SpecialFolderPath(int csidl) {
    wchar_t folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE)) return std::nullopt;
    return std::wstring(folder);
}

}  // namespace ravlo
