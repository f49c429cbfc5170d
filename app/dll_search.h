// Where the installer takes DLLs from when code names one without a folder. The installer is
// started from a download folder anyone can write to, so before anything else runs the process
// restricts that search to the system folder (a static initialiser of the highest priority
// open to programs, in dll_search.cpp, linked into the engine itself).
#pragma once

namespace ravlo {

enum class DllSearch {
    kSystemFolderOnly,      // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) took effect
    kCurrentFolderRemoved,  // old Windows without it: SetDllDirectoryW(L"") at least drops the current folder
    kUnrestricted,          // neither call succeeded
};

// What start-up achieved; fixed before any other static initialiser of the program runs.
DllSearch DllSearchRestriction();

}  // namespace ravlo
