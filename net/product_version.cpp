#include "net/product_version.h"

#include <windows.h>

#include <vector>

namespace ravlo {

// version.dll is not one of the system's known DLLs: the installer delay-loads it (cmake/DelayLoad.cmake),
// so it comes from the system folder, never from beside the installer.
std::optional<std::array<uint16_t, 4>> ProductVersion(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD bytes = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (bytes == 0) return std::nullopt;
    std::vector<unsigned char> block(bytes);
    if (!GetFileVersionInfoW(file.c_str(), 0, bytes, block.data())) return std::nullopt;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length) || fixed == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    return std::array<uint16_t, 4>{HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                                   HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS)};
}

}  // namespace ravlo
