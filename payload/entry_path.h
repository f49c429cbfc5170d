// Turning an archive entry's stored name into a path below the destination folder. The name comes
// from the archive and is not trusted: it must name a plain file or folder inside the destination.
#pragma once

#include <string>
#include <vector>

namespace ravlo {

enum class EntryPathResult {
    Ok,
    Unsafe,   // could leave the destination or names no plain file: see IsSafeEntryName
    TooLong,  // the platform could not create the path (or one of its folders)
    Destination,  // only "." components and separators: the destination folder itself
};

struct EntryPath {
    std::wstring full;                // destDir + "\" + the name, with "\" between components
    std::vector<size_t> folderEnds;   // lengths of `full` that end each intermediate folder
};

// A stored name is read as a relative path: empty and "." components (a leading "./", doubled or
// trailing separators) are dropped; a name that starts with a separator is rooted and refused.
// It is safe when what remains is at least one component and the components are each:
// non-empty and at most 255 units long; free of control characters and of < > : " | ? *
// (so no drive, stream or wildcard); not ending in "." or " " (so neither "." nor "..", nor a name
// Windows would silently shorten); and not a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
// CONIN$, CONOUT$, CLOCK$, with any extension, in any case). Rooted, drive, UNC and \\?\ forms all
// fail one of these rules; ".." is never dropped, it fails them too.
bool IsSafeEntryName(const std::wstring& name);

// Builds the path of an entry from the components of its name, joined with "\", and checks that it
// fits the platform's limits: below MAX_PATH for a file, MAX_PATH - 12 for a folder (what
// CreateDirectoryW accepts), unless destDir is an extended-length ("\\?\") path. `out` is filled
// only when the result is Ok.
EntryPathResult MakeEntryPath(const std::wstring& destDir, const std::wstring& name, bool isFolder, EntryPath& out);

}  // namespace ravlo
