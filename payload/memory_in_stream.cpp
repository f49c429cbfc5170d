#include "payload/memory_in_stream.h"

#include <windows.h>

#include <cstring>

namespace ravlo {
namespace {

MemoryInStream* Owner(ISeekInStreamPtr p) {
    return reinterpret_cast<MemoryInStream*>(const_cast<ISeekInStream*>(p));
}

SRes SdkRead(ISeekInStreamPtr p, void* buffer, size_t* size) { return Owner(p)->Read(buffer, size); }
SRes SdkSeek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) { return Owner(p)->Seek(pos, origin); }

}  // namespace

MemoryInStream::MemoryInStream(const void* data, size_t size, Head head)
    : vt_{&SdkRead, &SdkSeek}, data_(static_cast<const unsigned char*>(data)), size_(size) {
    if (head == Head::Exchanged && size_ >= 2) {
        head_[0] = data_[1];
        head_[1] = data_[0];
        headSize_ = 2;
    }
}

SRes MemoryInStream::Read(void* buffer, size_t* size) {
    const uint64_t remaining = pos_ < size_ ? size_ - pos_ : 0;
    if (*size > remaining) *size = static_cast<size_t>(remaining);
    if (*size != 0) {
        std::memcpy(buffer, data_ + pos_, *size);
        // Only the bytes of the two-byte view that fall inside this read are put right.
        for (uint64_t at = pos_; at < headSize_ && at < pos_ + *size; ++at) {
            static_cast<unsigned char*>(buffer)[at - pos_] = head_[at];
        }
        pos_ += *size;
    }
    return SZ_OK;
}

SRes MemoryInStream::Seek(Int64* pos, ESzSeek origin) {
    Int64 base;
    switch (origin) {
        case SZ_SEEK_SET: base = 0; break;
        case SZ_SEEK_CUR: base = static_cast<Int64>(pos_); break;
        case SZ_SEEK_END: base = static_cast<Int64>(size_); break;
        default: return SZ_ERROR_PARAM;  // the SDK never asks for another origin
    }
    // A position before the start, or one too far out to be represented, is refused.
    const Int64 offset = *pos;
    if (offset < 0 ? offset < -base : offset > INT64_MAX - base) return SZ_ERROR_PARAM;
    pos_ = static_cast<uint64_t>(base + offset);
    *pos = static_cast<Int64>(pos_);
    return SZ_OK;
}

}  // namespace ravlo
