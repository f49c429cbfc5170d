/*
 * Decodes one block on a worker thread into a buffer the size of the block, while the caller's
 * WaitFor sleeps until the prefix it needs is final. The worker reports each new count of final
 * bytes through Publish, which stores it in ready_ and takes the lock to wake the caller only when
 * it is waiting and wanted_ has been reached. Run records the end under the lock. The destructor
 * sets stop_, which Publish hands back to the decoder as a request to stop, and joins before
 * freeing the buffer.
 */
#include "payload/block_decoder.h"

#include <algorithm>
#include <system_error>

#include "payload/block_decode.h"

namespace ravlo {
namespace {

// How far past the needed bytes a waiting caller sleeps: a few wake-ups per block instead of
// one per entry, while the caller (which writes faster than the decoder decodes) never starves.
constexpr size_t kWaitStretch = size_t{4} << 20;

}  // namespace

BlockDecoder::BlockDecoder(const CSzArEx& db, UInt32 index, ILookInStreamPtr stream, CappedAllocator& alloc)
    : db_(db), index_(index), stream_(stream), alloc_(alloc) {
    const UInt64 size = SzAr_GetFolderUnpackSize(&db.db, index);
    size_ = static_cast<size_t>(size);
    // A block size that does not fit in size_t gets no buffer and ends as SZ_ERROR_MEM.
    buffer_ = size_ == size ? static_cast<Byte*>(alloc_.Allocate(size_)) : nullptr;
    if (buffer_ == nullptr) {
        finished_ = true;
        status_ = SZ_ERROR_MEM;
        return;
    }
    try {
        worker_ = std::thread(&BlockDecoder::Run, this);
    } catch (const std::system_error&) {
        finished_ = true;
        status_ = SZ_ERROR_THREAD;
    }
}

BlockDecoder::~BlockDecoder() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    alloc_.Free(buffer_);
}

void BlockDecoder::Run() {
    const SRes res = DecodeBlock(db_.db, index_, stream_, db_.dataPos, buffer_, size_, alloc_.Sdk(),
                                 [this](size_t ready) { return Publish(ready); });
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
        status_ = res;
    }
    changed_.notify_all();
}

bool BlockDecoder::Publish(size_t ready) {
    ready_ = ready;
    if (waiting_ && ready >= wanted_) {
        std::lock_guard<std::mutex> guard(lock_);
        changed_.notify_all();
    }
    return !stop_;
}

SRes BlockDecoder::WaitFor(size_t end, bool whole) {
    if (!whole && ready_ >= end) return SZ_OK;
    std::unique_lock<std::mutex> guard(lock_);
    // With ready_ at 1 MiB and end at 2 MiB in a 64 MiB block, wanted_ is max(2, 1 + 4) = 5 MiB;
    // in a 3 MiB block it is capped at 3 MiB.
    wanted_ = whole ? size_ : std::min(size_, std::max(end, ready_ + kWaitStretch));
    waiting_ = true;
    changed_.wait(guard, [&] { return finished_ || (!whole && ready_ >= wanted_); });
    waiting_ = false;
    if (!whole && ready_ >= end) return SZ_OK;
    // The decoder's error wins; a finished block that still lacks `end`, or any `whole` wait past
    // the first check, is judged by ready_.
    return status_ != SZ_OK ? status_ : (ready_ >= end ? SZ_OK : SZ_ERROR_FAIL);
}

}  // namespace ravlo
