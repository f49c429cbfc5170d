// Decoding one solid block (a 7z folder) as a stream: its final bytes, in order, are handed to a
// sink as they come, so a block of any size is decoded through a fixed amount of memory.
#pragma once

#include <7z.h>

#include <cstddef>
#include <functional>

namespace ravlo {

// Takes the next final bytes of the block; returning false stops decoding.
using BlockSink = std::function<bool(const Byte* data, size_t size)>;

// Decodes block `index` of `ar` with the same checks and results as the SDK's SzAr_DecodeFolder,
// the block's own checksum included. Blocks of one LZMA, LZMA2 or Copy coder, optionally behind
// one filter, are decoded with a dictionary of their own (at most the block's size) and stream;
// any other arrangement (BCJ2) is decoded by the SDK into one buffer of the block's size (at most
// `wholeLimit` bytes) and handed over from there. SZ_ERROR_PROGRESS when the sink asked to stop.
SRes DecodeBlock(const CSzAr& ar, UInt32 index, ILookInStreamPtr stream, UInt64 startPos, ISzAllocPtr alloc,
                 size_t wholeLimit, const BlockSink& sink);

}  // namespace ravlo
