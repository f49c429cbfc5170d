#include "payload/capped_allocator.h"

#include <cstdlib>

namespace ravlo {
namespace {

// Each block carries its size in front, so that Free can return it to the running total. Eight
// bytes keep the runtime library's alignment for what follows.
constexpr size_t kPrefix = 8;

CappedAllocator* Owner(ISzAllocPtr p) {
    return reinterpret_cast<CappedAllocator*>(const_cast<ISzAlloc*>(p));
}

void* SdkAlloc(ISzAllocPtr p, size_t size) { return Owner(p)->Allocate(size); }
void SdkFree(ISzAllocPtr p, void* address) { Owner(p)->Free(address); }

}  // namespace

CappedAllocator::CappedAllocator(size_t singleLimit, size_t totalLimit)
    : vt_{&SdkAlloc, &SdkFree}, singleLimit_(singleLimit), totalLimit_(totalLimit) {
    static_assert(offsetof(CappedAllocator, vt_) == 0, "the SDK's interface must come first");
}

void* CappedAllocator::Allocate(size_t size) {
    if (size == 0) size = 1;  // the SDK treats a null result as failure
    if (size > singleLimit_.load() || size > totalLimit_ - kPrefix) {
        refused_ = true;
        return nullptr;
    }
    size_t live = live_.load();
    do {
        if (size + kPrefix > totalLimit_ - live) {
            refused_ = true;
            return nullptr;
        }
    } while (!live_.compare_exchange_weak(live, live + size + kPrefix));
    auto* block = static_cast<unsigned char*>(std::malloc(size + kPrefix));
    if (block == nullptr) {
        live_ -= size + kPrefix;
        return nullptr;
    }
    *reinterpret_cast<size_t*>(block) = size;
    return block + kPrefix;
}

void CappedAllocator::Free(void* address) {
    if (address == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(address) - kPrefix;
    live_ -= *reinterpret_cast<size_t*>(block) + kPrefix;
    std::free(block);
}

}  // namespace ravlo
