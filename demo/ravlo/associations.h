// The product as the current user's handler of .7z and .zip ("sp Asso" / "sp unAsso").
#pragma once

#include <string>

namespace ravlo::demo {

// Writes, under HKCU\Software\Classes, the ProgIDs Ravlo.7z and Ravlo.zip (name, icon, open
// command running `exe`) and points .7z and .zip at them. A handler the user had before is kept
// in the ProgID key, so that RemoveAssociations can give it back.
bool WriteAssociations(const std::wstring& exe);

// Removes exactly what WriteAssociations wrote: the ProgIDs, the extension's default value when
// it still names our ProgID (the earlier handler restored), and an extension key it created once
// that key holds nothing else.
bool RemoveAssociations();

}  // namespace ravlo::demo
