/*
 * Scans the coders of every block before extraction and reports the first method outside the
 * decoded set.
 */
#include "payload/block_methods.h"

#include "payload/method_ids.h"

namespace ravlo {
namespace {

using namespace method_id;

bool IsDecodedMethod(UInt32 method) {
    switch (method) {
        case kCopy: case kLzma: case kLzma2: case kBcj2: case kPpmd: case kBzip2: case kDeflate:
        case kDelta: case kX86: case kPpc: case kIa64: case kArm: case kArmThumb: case kSparc: case kArm64: case kRiscV:
            return true;
        default:
            return false;
    }
}

}  // namespace

// `folder` is the loop counter itself. On success it ends equal to NumFolders and `method` is left
// as it was.
bool AllMethodsSupported(const CSzAr& ar, UInt32& folder, UInt32& method) {
    for (folder = 0; folder < ar.NumFolders; ++folder) {
        CSzData coders;
        coders.Data = ar.CodersData + ar.FoCodersOffsets[folder];
        // The next block's offset bounds this block's coder data.
        coders.Size = ar.FoCodersOffsets[folder + 1] - ar.FoCodersOffsets[folder];
        CSzFolder f;
        // A block the reader cannot even list is left to the decoder, which reports it.
        if (SzGetNextFolderItem(&f, &coders) != SZ_OK) continue;
        for (UInt32 i = 0; i < f.NumCoders; ++i) {
            if (!IsDecodedMethod(f.Coders[i].MethodID)) {
                method = f.Coders[i].MethodID;
                return false;
            }
        }
    }
    return true;
}

}  // namespace ravlo
