// Finding the test library bridge_echo.dll (built next to the test programs) and naming paths in
// Lua snippets.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace ravlo::test {

// Full path of bridge_echo.dll in the folder of the running program.
std::wstring EchoLibraryPath();

// `path` as a Lua expression: a long-bracket string literal holding its UTF-8 text.
std::string LuaLiteral(const std::wstring& path);

// The stack pointer of the calling function at this point.
inline uint32_t CurrentStackPointer() {
    uint32_t esp;
    asm volatile("movl %%esp, %0" : "=r"(esp));
    return esp;
}

}  // namespace ravlo::test
