#include "tests/script/bridge/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> g_failAtOrAbove{0};

}  // namespace

// Every operator new of the test program; Lua's own allocator does not come here. The runtime's
// operator delete frees with free(), which matches. Kept in a file of its own so that no test
// source sees its body next to the runtime's delete.
void* operator new(std::size_t size) {
    size_t limit = g_failAtOrAbove.load();
    if (limit != 0 && size >= limit && g_failAtOrAbove.compare_exchange_strong(limit, 0)) throw std::bad_alloc();
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}

namespace ravlo::test {

void FailNextAllocationOver(size_t bytes) { g_failAtOrAbove = bytes; }

bool DisarmAllocationFailure() { return g_failAtOrAbove.exchange(0) != 0; }

}  // namespace ravlo::test
