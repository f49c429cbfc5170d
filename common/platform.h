// Small platform questions asked in several places.
#pragma once

#include <windows.h>

namespace ravlo {

// True for this 32-bit process running on 64-bit Windows; false where the platform cannot tell
// (IsWow64Process is looked up at run time, as old systems lack it).
bool RunsUnderWow64();

}  // namespace ravlo
