// Reading the bytes of file entries from their blocks, in order: a block decoded whole ahead of
// the writer by the pipeline, or one streamed through a bounded window.
#pragma once

#include <windows.h>

#include <7z.h>

#include <memory>

#include "payload/block_pipeline.h"
#include "payload/block_stream.h"
#include "payload/capped_allocator.h"

namespace ravlo {

// Entries of a block come in the order of their bytes, so each one's bytes are read once, as they
// are written.
class BlockReader {
public:
    BlockReader(const CSzArEx& db, ILookInStreamPtr stream, CappedAllocator& alloc, BlockPipeline& pipeline);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Writes file entry `index`'s bytes into `file` and checks them against the entry's checksum.
    // SZ_OK, the decoder's status, SZ_ERROR_CRC, or SZ_ERROR_WRITE when the file refused them.
    SRes Fill(UInt32 index, HANDLE file);

private:
    SRes FillStreamed(UInt32 folder, UInt64 offset, UInt64 size, bool ownChecksum, UInt32 expected, HANDLE file);
    SRes FillWhole(UInt64 offset, UInt64 size, bool ownChecksum, UInt32 expected, HANDLE file);
    void LeaveWhole();

    const CSzArEx& db_;
    ILookInStreamPtr stream_;
    CappedAllocator& alloc_;
    BlockPipeline& pipeline_;
    std::unique_ptr<BlockStream> streamed_;
    bool whole_ = false;
    UInt32 wholeFolder_ = 0;
    SRes wholeStatus_ = SZ_OK;
    const Byte* wholeData_ = nullptr;
    size_t wholeSize_ = 0;
};

}  // namespace ravlo
