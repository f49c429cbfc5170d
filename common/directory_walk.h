// Enumerating the entries of a folder: one FindFirstFile/FindNextFile loop for every caller.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace ravlo {

template <typename Char>
struct BasicDirectoryEntry {
    const Char* name;                     // as the search returned it
    const std::basic_string<Char>& path;  // the folder given to the walk, "\" and the name
    DWORD attributes;
};

// Returns false to stop the walk after this entry.
template <typename Char>
using BasicDirectoryVisitor = std::function<bool(const BasicDirectoryEntry<Char>& entry)>;

using DirectoryEntry = BasicDirectoryEntry<wchar_t>;
using DirectoryVisitor = BasicDirectoryVisitor<wchar_t>;

// Visits what a search for `pattern` finds (a folder followed by "\*.*", or a wildcard pattern),
// in the order the platform returns it, skipping "." and "..". Each entry's path is `folder`,
// "\" and its name. The search handle is closed before the walk returns, so the visitor may
// delete entries and the caller may then remove the folder. False when the search cannot be
// opened (no such folder, nothing matches, a pattern the platform refuses).
bool WalkDirectory(const std::wstring& pattern, const std::wstring& folder, const DirectoryVisitor& visit);

// Every entry of `folder` (the search "<folder>\*.*").
bool WalkDirectory(const std::wstring& folder, const DirectoryVisitor& visit);

// The same through the ANSI functions, for a caller whose paths are 8-bit text: names come back
// exactly as those functions convert them.
bool WalkDirectory(const std::string& folder, const BasicDirectoryVisitor<char>& visit);

}  // namespace ravlo
