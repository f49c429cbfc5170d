// The coder methods of an archive's blocks, checked before anything is written: an archive with a
// block this extractor cannot decode (an encrypted one, or a method it does not know) is refused
// whole, instead of leaving the entries of the blocks before it on disk.
#pragma once

#include <7z.h>

namespace ravlo {

// True when every coder of every block of `ar` uses a method the extractor decodes. Otherwise
// false, with the first block and method id that does not.
bool AllMethodsSupported(const CSzAr& ar, UInt32& folder, UInt32& method);

}  // namespace ravlo
