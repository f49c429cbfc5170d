/*
 * Streams one block through a bounded window. A worker runs DecodeBlock and puts each piece of
 * output into window_. The caller reads through Next, Take and SkipTo, and position_ counts the
 * bytes it has taken. The destructor stops the window, then joins the worker, then frees the
 * window's buffer.
 */
#include "payload/block_stream.h"

#include <algorithm>
#include <system_error>

#include "payload/archive_limits.h"
#include "payload/block_decode.h"

namespace ravlo {

BlockStream::BlockStream(const CSzArEx& db, UInt32 index, ILookInStreamPtr stream, CappedAllocator& alloc)
    : db_(db),
      index_(index),
      stream_(stream),
      alloc_(alloc),
      buffer_(static_cast<Byte*>(alloc.Allocate(kOutputWindowBytes))),
      window_(buffer_, kOutputWindowBytes) {
    if (buffer_ == nullptr) {
        startFailure_ = SZ_ERROR_MEM;
        return;
    }
    try {
        worker_ = std::thread(&BlockStream::Run, this);
    } catch (const std::system_error&) {
        startFailure_ = SZ_ERROR_THREAD;
    }
}

BlockStream::~BlockStream() {
    window_.Stop();
    if (worker_.joinable()) worker_.join();
    alloc_.Free(buffer_);
}

void BlockStream::Run() {
    SRes res = SZ_ERROR_MEM;
    try {
        // Blocks that cannot be streamed may be decoded whole, up to kMaxWholeBlockBytes.
        res = DecodeBlock(db_.db, index_, stream_, db_.dataPos, alloc_.Sdk(), kMaxWholeBlockBytes,
                          [this](const Byte* data, size_t size) { return window_.Put(data, size); });
    } catch (const std::bad_alloc&) {
        res = SZ_ERROR_MEM;  // the filter's staging buffer
    }
    // Closing with the result lets Peek report the final status once the bytes run out.
    window_.Close(res);
}

SRes BlockStream::Next(const Byte*& data, size_t& size, size_t most) {
    size = 0;
    // After a failed start no worker ever runs, so the window is never closed; the failure is
    // returned instead of peeking.
    if (startFailure_ != SZ_OK) return startFailure_;
    const SRes res = window_.Peek(data, size);
    // The caller must Take no more than the `size` returned here.
    size = std::min(size, most);
    return res;
}

void BlockStream::Take(size_t size) {
    window_.Consume(size);
    position_ += size;
}

SRes BlockStream::SkipTo(UInt64 position) {
    while (position_ < position) {
        const Byte* data = nullptr;
        size_t size = 0;
        // Capped for a size_t narrower than the distance left to skip.
        const SRes res = Next(data, size, static_cast<size_t>(std::min<UInt64>(position - position_, SIZE_MAX)));
        if (res != SZ_OK) return res;
        if (size == 0) return SZ_ERROR_DATA;  // the block ended before the entry's bytes
        Take(size);
    }
    return SZ_OK;
}

}  // namespace ravlo
