// Finding the test library bridge_echo.dll (built next to the test programs) and naming paths in
// Lua snippets.
#pragma once

#include <windows.h>

#include <string>

namespace ravlo::test {

// Full path of bridge_echo.dll in the folder of the running program.
std::wstring EchoLibraryPath();

// `path` as a Lua expression: a long-bracket string literal holding its UTF-8 text.
std::string LuaLiteral(const std::wstring& path);

}  // namespace ravlo::test
