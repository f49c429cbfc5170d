// The decoder's allocator: the runtime library's malloc/free behind two limits, one for any single
// allocation and one for everything alive at once. A request over either limit fails like an
// exhausted heap (the decoder reports "out of memory"), so no declared size from an archive can
// make the process reserve gigabytes.
#pragma once

#include <7zTypes.h>

#include <atomic>
#include <cstddef>

namespace ravlo {

class CappedAllocator {
public:
    CappedAllocator(size_t singleLimit, size_t totalLimit);
    CappedAllocator(const CappedAllocator&) = delete;
    CappedAllocator& operator=(const CappedAllocator&) = delete;

    // The SDK's allocator interface over this object.
    ISzAllocPtr Sdk() const { return &vt_; }

    void* Allocate(size_t size);
    void Free(void* address);

    void SetSingleLimit(size_t limit) { singleLimit_ = limit; }
    size_t LiveBytes() const { return live_.load(); }
    // True once a request has been refused because of a limit (not because the heap was full).
    bool Refused() const { return refused_.load(); }

private:
    ISzAlloc vt_;  // first member: the SDK hands this address back to the callbacks
    std::atomic<size_t> singleLimit_;
    const size_t totalLimit_;
    std::atomic<size_t> live_{0};
    std::atomic<bool> refused_{false};
};

}  // namespace ravlo
