#include "tests/script/bridge/echo_library.h"

#include "common/text.h"

namespace ravlo::test {

std::wstring EchoLibraryPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + L"bridge_echo.dll";
}

// Parenthesised, so that it can stand anywhere, even right after an indexing bracket.
std::string LuaLiteral(const std::wstring& path) { return "([==[" + WideToUtf8(path) + "]==])"; }

}  // namespace ravlo::test
