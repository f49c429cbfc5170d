// Small platform questions asked in several places.
#pragma once

#include <windows.h>

namespace ravlo {

// True for this 32-bit process running on 64-bit Windows; false where the platform cannot tell
// (IsWow64Process is looked up at run time, as old systems lack it).
bool RunsUnderWow64();

// "." and "..", the entries a directory search returns for the folder itself and its parent.
inline bool IsDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace ravlo
