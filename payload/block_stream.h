// One solid block decoded on a worker thread into a bounded output window, read in order by the
// thread that writes the block's files. The caller's thread keeps everything else (files, script
// callbacks); the worker touches only the input stream, the window and the decoder's allocations.
#pragma once

#include <7z.h>

#include <thread>

#include "payload/capped_allocator.h"
#include "payload/output_window.h"

namespace ravlo {

class BlockStream {
public:
    // Starts decoding block `index` of `db`. The stream belongs to the worker until this object
    // is gone.
    BlockStream(const CSzArEx& db, UInt32 index, ILookInStreamPtr stream, CappedAllocator& alloc);
    // Stops the worker (at its next step) and frees what it used.
    ~BlockStream();
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;

    UInt32 Index() const { return index_; }
    // Bytes of the block taken so far.
    UInt64 Position() const { return position_; }

    // The next bytes of the block, at most `most`, waiting for the decoder when needed. SZ_OK with
    // size 0 at the block's end; the decoder's error once every byte before it was taken.
    SRes Next(const Byte*& data, size_t& size, size_t most);
    void Take(size_t size);
    // Takes and drops bytes until Position() is `position`.
    SRes SkipTo(UInt64 position);

private:
    void Run();

    const CSzArEx& db_;
    const UInt32 index_;
    ILookInStreamPtr stream_;
    CappedAllocator& alloc_;
    Byte* buffer_ = nullptr;
    OutputWindow window_;
    UInt64 position_ = 0;
    SRes startFailure_ = SZ_OK;  // the block could not be started: every read reports it
    std::thread worker_;
};

}  // namespace ravlo
