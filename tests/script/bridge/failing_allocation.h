// This test program's operator new, which can be told to fail one large allocation so that the
// code under test meets std::bad_alloc where it would meet it in a process out of memory.
#pragma once

#include <cstddef>

namespace ravlo::test {

// The next allocation of at least `bytes` bytes throws std::bad_alloc (0: none fails).
void FailNextAllocationOver(size_t bytes);

// Disarms the failure; true when it was still armed (no allocation that large happened).
bool DisarmAllocationFailure();

}  // namespace ravlo::test
