// Win32 path helpers shared by every layer.
//
// Two kinds of calls meet the platform's 260-unit MAX_PATH. Where the platform can say how much
// room a text needs, the helpers below grow their buffer and return the whole text, so nothing is
// cut and no unfilled buffer is ever read. Where the platform (or the behaviour a caller keeps)
// fixes a buffer of MAX_PATH units, FitsMaxPath and WithinMaxPath tell whether a path fits it, so
// the caller refuses a longer one before it reaches that buffer.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace ravlo {

// Expands %NAME% references with the process environment. Nothing when the platform cannot
// expand the text whole: it silently cuts a text or an expansion longer than 32,766 units, and it
// reads a text only up to a NUL unit inside it.
std::optional<std::wstring> TryExpandEnvironment(const std::wstring& text);

// TryExpandEnvironment for callers to whom empty text is failure: a text that cannot be expanded
// whole gives the empty string, as does an expansion that comes out empty.
std::wstring ExpandEnvironment(const std::wstring& text);

// GetFullPathNameW of `path`: absolute, "." and ".." resolved. Empty when the platform fails.
std::wstring FullPathName(const std::wstring& path);

// The process's current directory, as GetCurrentDirectoryW gives it. Empty on failure.
std::wstring CurrentDirectory();

// The full path of a loaded module (NULL: the executable). Empty on failure.
std::wstring ModuleFileName(HMODULE module);

// The temporary folder as GetTempPathW gives it (with its trailing backslash). Empty on failure.
std::wstring TempPath();

// A special folder (CSIDL_*) without creating it. The platform writes it into a MAX_PATH buffer;
// nothing when it fails, and then the thread's last error is the platform's.
std::optional<std::wstring> SpecialFolderPath(int csidl);

// True when `path`, `appended` more units the caller adds to it, and the terminating zero fit a
// buffer of MAX_PATH units (the lengths count units of the path's own character type).
inline bool FitsMaxPath(std::wstring_view path, size_t appended = 0) { return path.size() + appended < MAX_PATH; }
inline bool FitsMaxPath(std::string_view path, size_t appended = 0) { return path.size() + appended < MAX_PATH; }

// `path` when it is not empty (the helpers above give empty text for a failure) and fits a
// MAX_PATH buffer; nothing otherwise.
inline std::optional<std::wstring> WithinMaxPath(std::wstring path) {
    if (path.empty() || !FitsMaxPath(path)) return std::nullopt;
    return path;
}

}  // namespace ravlo
