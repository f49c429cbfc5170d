// Small blocks decoded whole, ahead of the thread that writes the files, on every core. The
// archive is cut into independent blocks by its writer (vellpack makes blocks of at most 16 MiB);
// each worker decodes the next block not yet taken into a buffer of its own, and the writer takes
// the blocks in order. The buffers of the blocks decoded or being decoded ahead stay under a fixed
// budget, so memory does not grow with the archive.
#pragma once

#include <7z.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "payload/capped_allocator.h"

namespace ravlo {

// Another reader of the same archive, independent of every other (a position of its own).
class SeekReader {
public:
    virtual ~SeekReader() = default;
    virtual ISeekInStreamPtr Sdk() const = 0;
};
// Opens one for a decoding thread; null when it cannot.
using OpenReader = std::function<std::unique_ptr<SeekReader>()>;

class BlockPipeline {
public:
    // Starts decoding the blocks it handles (see Handles) in block order. Without `open`, or
    // when no block qualifies, it handles none.
    BlockPipeline(const CSzArEx& db, const OpenReader& open, CappedAllocator& alloc);
    // Stops the workers (after the block each is decoding) and frees every buffer.
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // True when block `folder` is one the pipeline decodes and it has not been released.
    bool Handles(UInt32 folder);
    // Waits for block `folder` (Handles must be true); its bytes, or the decoder's status.
    SRes Wait(UInt32 folder, const Byte*& data, size_t& size);
    // The writer is done with block `folder`: its buffer goes, and a worker may start another.
    void Release(UInt32 folder);
    // The writer streams a block of its own (dictionary and window) or stopped doing so: the
    // blocks decoded ahead keep within what is left of the budget.
    void SetWriterStreaming(bool streaming);

private:
    struct Slot {
        Byte* buffer = nullptr;
        size_t size = 0;
        bool done = false;
        SRes status = SZ_OK;
    };

    void Work(std::unique_ptr<SeekReader> reader);
    void Decode(ISeekInStreamPtr stream);
    bool MayStart(size_t size) const;  // under lock_
    // Frees the blocks the writer went past without taking them (every entry in them skipped),
    // so they do not hold the budget. Under lock_.
    void DropPassed();

    const CSzArEx& db_;
    CappedAllocator& alloc_;
    std::vector<UInt32> order_;                   // the blocks handled, in block order
    std::unordered_map<UInt32, size_t> position_;  // block -> its place in order_
    std::mutex lock_;
    std::condition_variable changed_;
    std::unordered_map<UInt32, Slot> slots_;  // started and not released
    size_t next_ = 0;                          // the next place in order_ to start
    size_t taken_ = 0;                         // the place the writer waits for or reads
    size_t bytes_ = 0;                         // buffers of slots_
    size_t writerBytes_ = 0;                   // what the writer's own streamed block may use
    bool stop_ = false;
    size_t liveWorkers_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace ravlo
