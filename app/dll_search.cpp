#include "app/dll_search.h"

#include <windows.h>

namespace ravlo {
namespace {

// Constant-initialised: set by RestrictDllSearch before any dynamic initialisation.
DllSearch g_restriction = DllSearch::kUnrestricted;

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

// Priority 101 is the first one open to programs (0-100 belong to the toolchain's runtime), so
// this runs before every static initialiser of ours whatever the link order; main.cpp creates
// the script engine in one, and from here on every library loaded by name (delay-loaded imports
// included) comes from the system folder. Only kernel32, which is already loaded, is used.
__attribute__((constructor(101))) void RestrictDllSearch() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Looked up: Windows 7 has it only with KB2533623.
    const auto setDefault = kernel == nullptr ? nullptr
                                              : reinterpret_cast<SetDefaultDllDirectoriesFn>(
                                                    GetProcAddress(kernel, "SetDefaultDllDirectories"));
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        g_restriction = DllSearch::kSystemFolderOnly;
        return;
    }
    // The installer's own folder stays searched there; the current folder at least does not.
    if (SetDllDirectoryW(L"")) g_restriction = DllSearch::kCurrentFolderRemoved;
}

}  // namespace

DllSearch DllSearchRestriction() { return g_restriction; }

}  // namespace ravlo
