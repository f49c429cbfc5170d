// Limits that keep a damaged or hostile archive from exhausting a 32-bit process. Blocks are
// decoded as streams through a bounded window, so the archive's size and its blocks' sizes do not
// matter; what an archive can still ask for is a decoder's dictionary, and (for the arrangements
// decoded in one piece) a whole block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ravlo {

// The window between a block's decoder and the files it holds.
constexpr size_t kOutputWindowBytes = size_t{4} << 20;

// Largest single allocation once the archive's database is read: a decoder's dictionary, or a
// block decoded in one piece (BCJ2). A block of that kind that declares more fails before decoding.
constexpr size_t kMaxWholeBlockBytes = size_t{512} << 20;

// Largest single allocation while the archive's database is read (header buffers, name tables,
// per-entry arrays). A real header for a million entries stays well below this.
constexpr size_t kMaxHeaderAllocationBytes = size_t{64} << 20;

// All decoder allocations alive at one time (dictionary, window, decoder state, database).
constexpr size_t kMaxDecoderBytes = size_t{768} << 20;

// Entries accepted in one archive.
constexpr uint32_t kMaxEntries = uint32_t{1} << 20;

}  // namespace ravlo
