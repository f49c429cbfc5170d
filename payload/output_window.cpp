/*
 * A fixed ring buffer shared by a writing thread (Put, Close) and a reading thread (Peek, Consume,
 * Stop), guarded by one mutex and one condition variable. Put waits for free room and copies in
 * pieces that stop at the wrap. Peek waits for bytes or Close and hands out the run up to the
 * wrap. The readerWaits_/writerWaits_ flags let each side skip notifying when the other is not
 * waiting.
 */
#include "payload/output_window.h"

#include <algorithm>
#include <cstring>

namespace ravlo {

OutputWindow::OutputWindow(Byte* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

bool OutputWindow::Put(const Byte* data, size_t size) {
    std::unique_lock<std::mutex> guard(lock_);
    while (size != 0) {
        writerWaits_ = true;
        changed_.wait(guard, [&] { return stopped_ || filled_ < capacity_; });
        writerWaits_ = false;
        if (stopped_) return false;
        // The free run starts after the filled bytes and ends at the buffer's end or at start_.
        const size_t end = (start_ + filled_) % capacity_;
        // Example: capacity 8, start 6, filled 1 gives end 7 and room 1; the next pass has end 0
        // and room 6.
        const size_t room = std::min(capacity_ - filled_, capacity_ - end);
        const size_t n = std::min(room, size);
        std::memcpy(buffer_ + end, data, n);
        filled_ += n;
        data += n;
        size -= n;
        if (readerWaits_) changed_.notify_all();
    }
    return true;
}

void OutputWindow::Close(SRes status) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        status_ = status;
    }
    changed_.notify_all();
}

SRes OutputWindow::Peek(const Byte*& data, size_t& size) {
    std::unique_lock<std::mutex> guard(lock_);
    readerWaits_ = true;
    changed_.wait(guard, [&] { return filled_ != 0 || closed_; });
    readerWaits_ = false;
    data = buffer_ + start_;
    // Bytes past the wrap come from the next Peek, after Consume moves start_ to 0.
    size = std::min(filled_, capacity_ - start_);
    // The close status shows only once the buffer is empty, so no byte is lost to an error.
    return size != 0 ? SZ_OK : status_;
}

void OutputWindow::Consume(size_t size) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        size = std::min(size, filled_);
        start_ = (start_ + size) % capacity_;
        filled_ -= size;
        if (!writerWaits_) return;
    }
    changed_.notify_all();
}

void OutputWindow::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
    }
    changed_.notify_all();
}

}  // namespace ravlo
