// Registration of the application's .NET assembly for COM through the .NET 4 registration tool.
#pragma once

#include <windows.h>

#include <string>

// True when the .NET 4 full framework's "Release" value is present and not 0.
bool IsDotNet4Installed();

// The .NET 4 registration tool: the 64-bit one under WOW64 (the 32-bit one when that is missing),
// else the 32-bit one; empty when none exists.
std::wstring FindRegAsmPath();

// Registers (/codebase) or unregisters (/unregister) the assembly; true when the tool ran and
// ended with exit code 0 within 30 s.
bool RegisterDoriduruvOrivoZuv(const std::wstring& assembly);
bool UnregisterDoriduruvOrivoZuv(const std::wstring& assembly);

namespace ravlo {

// Runs `commandLine` hidden and waits up to `timeoutMs` for it: true when it ended with exit code
// 0. A program still running then gives false and is left running.
bool RunHiddenForSuccess(const std::wstring& commandLine, DWORD timeoutMs);

}  // namespace ravlo
