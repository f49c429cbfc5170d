#include "script/bridge_words.h"

#include <cmath>

namespace ravlo {

uint32_t NumberToWord(lua_Number value) {
    constexpr lua_Number kInt64Limit = 9223372036854775808.0;  // 2^63
    constexpr lua_Number kWordRange = 4294967296.0;            // 2^32
    // llrint rounds with the current (nearest-even) mode, and narrowing its 64-bit result to an
    // unsigned 32-bit word is reduction modulo 2^32. NaN fails both comparisons.
    if (value > -kInt64Limit && value < kInt64Limit) return static_cast<uint32_t>(std::llrint(value));
    if (!std::isfinite(value)) return 0;
    // Doubles this large are integers; fmod by 2^32 is exact and smaller than 2^32 in magnitude.
    lua_Number reduced = std::fmod(value, kWordRange);
    if (reduced < 0) reduced += kWordRange;
    return static_cast<uint32_t>(reduced);
}

uint32_t ArgWord(lua_State* L, int index) {
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, index, &isNumber);
    return isNumber ? NumberToWord(value) : 0;
}

}  // namespace ravlo
