// The exports of the test library bridge_echo.dll, shared by the library and the tests that call
// them directly. Every EchoStdN / EchoCdeclN returns a hash of its arguments that depends on their
// order, so a word passed in the wrong place or not at all changes the result.
#pragma once

#include <cstdint>

namespace echo {

// The value every EchoStdN / EchoCdeclN computes.
constexpr uint32_t Mix(const uint32_t* words, uint32_t count) {
    uint32_t hash = 0x9E3779B9u ^ count;
    for (uint32_t i = 0; i < count; ++i) hash = (hash ^ words[i]) * 16777619u + i;
    return hash;
}

// Arities of the generated EchoStdN / EchoCdeclN exports: through 8, and two beyond.
constexpr uint32_t kArities[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 20};

}  // namespace echo
