#include "common/paths.h"

#include <windows.h>

namespace ravlo {

std::wstring ExpandEnvironment(const std::wstring& text) {
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD needed = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), MAX_PATH);
    if (needed > MAX_PATH) {
        buffer.assign(needed, L'\0');
        needed = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), needed);
        if (needed > buffer.size()) return {};  // the environment changed under us
    }
    if (needed == 0) return {};
    buffer.resize(needed - 1);  // the count includes the terminating zero
    return buffer;
}

}  // namespace ravlo
