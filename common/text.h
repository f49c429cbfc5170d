// Text conversions at the host boundary: Lua strings are UTF-8, host text is UTF-16, and a few
// places (8-bit system text, the error report, the log) use the thread's ANSI code page.
#pragma once

#include <string>

namespace ravlo {

std::wstring Utf8ToWide(const char* text);
std::wstring Utf8ToWide(const char* text, size_t size);
std::string WideToUtf8(const std::wstring& text);
std::wstring AnsiToWide(const char* text);
std::string WideToAnsi(const std::wstring& text);

// True when the bytes are well-formed UTF-8 (plain ASCII included).
bool IsValidUtf8(const char* text, size_t size);

}  // namespace ravlo
