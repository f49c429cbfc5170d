// One solid block decoded on a worker thread while the caller writes the entries whose bytes are
// already final. The caller's thread keeps everything else (files, script callbacks); the worker
// touches only the input stream, the block's buffer and the decoder's allocations.
#pragma once

#include <7z.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "payload/capped_allocator.h"

namespace ravlo {

class BlockDecoder {
public:
    // Starts decoding block `index` of `db`. The stream belongs to the worker until this object
    // is gone.
    BlockDecoder(const CSzArEx& db, UInt32 index, ILookInStreamPtr stream, CappedAllocator& alloc);
    // Stops the worker (at its next step) and frees the block.
    ~BlockDecoder();
    BlockDecoder(const BlockDecoder&) = delete;
    BlockDecoder& operator=(const BlockDecoder&) = delete;

    UInt32 Index() const { return index_; }
    size_t Size() const { return size_; }
    const Byte* Data() const { return buffer_; }

    // Waits until bytes [0, end) are final; with `whole`, until the block is complete and its own
    // checksum verified. SZ_OK, or the decoder's error when those bytes will never be ready.
    SRes WaitFor(size_t end, bool whole);

private:
    void Run();
    bool Publish(size_t ready);

    const CSzArEx& db_;
    const UInt32 index_;
    ILookInStreamPtr stream_;
    CappedAllocator& alloc_;
    size_t size_ = 0;
    Byte* buffer_ = nullptr;

    // Progress is published without a lock; the worker takes the lock (and wakes the caller)
    // only when the caller sleeps and what it waits for has arrived, or when the block ends.
    // Every wake-up costs a round trip through the platform, so the caller also waits for a good
    // stretch beyond the entry it needs whenever it has to wait at all.
    std::atomic<size_t> ready_{0};
    std::atomic<size_t> wanted_{0};
    std::atomic<bool> waiting_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    bool finished_ = false;  // guarded by lock_
    SRes status_ = SZ_OK;    // guarded by lock_; final once finished_
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace ravlo
