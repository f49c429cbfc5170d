// A seekable input stream over bytes in memory (the payload resource where it lies in the mapped
// image), in the shape of the LZMA SDK's ISeekInStream.
#pragma once

#include <7zTypes.h>

#include <cstddef>
#include <cstdint>

namespace ravlo {

class MemoryInStream {
public:
    // How the first two bytes are read: as they are, or exchanged (the payload resource is stored
    // so, and the mapped image is read-only and shared by every use in the process).
    enum class Head { AsStored, Exchanged };

    // The bytes must outlive the stream; the position starts at 0. They are only ever read.
    MemoryInStream(const void* data, size_t size, Head head = Head::AsStored);
    MemoryInStream(const MemoryInStream&) = delete;
    MemoryInStream& operator=(const MemoryInStream&) = delete;

    ISeekInStreamPtr Sdk() const { return &vt_; }

    // Copies up to *size bytes from the current position and advances; *size becomes the number
    // delivered, which is short (down to 0) at the end. Never reads past the end.
    SRes Read(void* buffer, size_t* size);
    // SZ_SEEK_SET: *pos from the start; SZ_SEEK_CUR: *pos from the current position; SZ_SEEK_END:
    // *pos from the end. *pos receives the new position. A position before the start is refused
    // (SZ_ERROR_PARAM) and leaves the position unchanged; one past the end reads as the end. An
    // unknown origin gives SZ_ERROR_PARAM too.
    SRes Seek(Int64* pos, ESzSeek origin);

    uint64_t Position() const { return pos_; }

private:
    ISeekInStream vt_;  // first member: the SDK hands this address back to the callbacks
    const unsigned char* data_;
    size_t size_;
    unsigned char head_[2] = {};  // the corrected first bytes when exchanged
    size_t headSize_ = 0;         // 2 when head_ stands for data_[0, 2)
    uint64_t pos_ = 0;
};

}  // namespace ravlo
