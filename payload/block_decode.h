// Decoding one solid block (a 7z folder) into a buffer while reporting how much of it is final,
// so the entries at its start can be written while the rest is still being decoded.
#pragma once

#include <7z.h>

#include <cstddef>
#include <functional>

namespace ravlo {

// Told that the first `ready` bytes of the block are final; returning false stops decoding.
using BlockProgress = std::function<bool(size_t ready)>;

// Decodes block `index` of `ar` into out[0, size) (size: the block's unpacked size) with the same
// checks and results as the SDK's SzAr_DecodeFolder, the block's own checksum included. Blocks of
// one LZMA, LZMA2 or Copy coder, optionally behind one filter, report progress as they decode;
// any other arrangement (BCJ2) is decoded by the SDK in one piece and reported at the end.
// SZ_ERROR_PROGRESS when `progress` asked to stop.
SRes DecodeBlock(const CSzAr& ar, UInt32 index, ILookInStreamPtr stream, UInt64 startPos, Byte* out, size_t size,
                 ISzAllocPtr alloc, const BlockProgress& progress);

}  // namespace ravlo
