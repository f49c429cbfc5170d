// The bounded window between a block's decoder (on its worker thread) and the thread that writes
// the block's files: a ring buffer the decoder fills and the writer drains. The decoder waits while
// the window is full, the writer while it is empty, so a block of any size passes through a fixed
// amount of memory.
#pragma once

#include <7zTypes.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ravlo {

class OutputWindow {
public:
    // `buffer` (of `capacity` bytes) belongs to the caller and must outlive the window.
    OutputWindow(Byte* buffer, size_t capacity);
    OutputWindow(const OutputWindow&) = delete;
    OutputWindow& operator=(const OutputWindow&) = delete;

    // Decoder side. Put copies all of data[0, size) in, waiting for room; false once the reader
    // has stopped the window (the bytes are then dropped). Close ends the stream with its status.
    bool Put(const Byte* data, size_t size);
    void Close(SRes status);

    // Writer side. Waits for bytes and gives the longest contiguous run of them in `data`/`size`;
    // SZ_OK with size 0 at the end of a stream that closed with SZ_OK, otherwise the status it
    // closed with once every byte before the failure was taken. Consume(n) frees the first n.
    SRes Peek(const Byte*& data, size_t& size);
    void Consume(size_t size);
    // Makes every Put return false from now on (the reader goes away).
    void Stop();

private:
    Byte* const buffer_;
    const size_t capacity_;
    std::mutex lock_;
    std::condition_variable changed_;
    size_t start_ = 0;   // first unread byte
    size_t filled_ = 0;  // bytes waiting to be read
    bool closed_ = false;
    bool stopped_ = false;
    bool readerWaits_ = false;
    bool writerWaits_ = false;
    SRes status_ = SZ_OK;
};

}  // namespace ravlo
