// Lua numbers as 32-bit machine words, the one rule shared by the RawBuffer setters and the
// arguments of native calls.
#pragma once

#include <lua.hpp>

#include <cstdint>

namespace ravlo {

// Rounded to the nearest integer (ties to even) and reduced modulo 2^32, for every finite number:
// -1 and 4294967295 both give 0xFFFFFFFF, 70000 gives 0x00011170. Lua's own conversion agrees
// within +-2^51 and yields unrelated bits beyond; NaN and infinities give 0.
uint32_t NumberToWord(lua_Number value);

// The value at `index` as a word: numbers and numeric strings convert, anything else is 0.
uint32_t ArgWord(lua_State* L, int index);

}  // namespace ravlo
