// Limits that keep a damaged or hostile archive from exhausting a 32-bit process. The decoder
// keeps a whole solid block in memory, so a block (and every other allocation it asks for) must
// fit comfortably in the 2 GiB address space next to the staged archive and the program itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ravlo {

// Largest decoded solid block accepted; a block that declares more fails before decoding.
constexpr size_t kMaxSolidBlockBytes = size_t{512} << 20;

// Largest single allocation while the archive's database is read (header buffers, name tables,
// per-entry arrays). A real header for a million entries stays well below this.
constexpr size_t kMaxHeaderAllocationBytes = size_t{64} << 20;

// All decoder allocations alive at one time (block, decoder state, database, look-ahead).
constexpr size_t kMaxDecoderBytes = size_t{768} << 20;

// Entries accepted in one archive.
constexpr uint32_t kMaxEntries = uint32_t{1} << 20;

}  // namespace ravlo
