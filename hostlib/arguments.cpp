/*
 * Reads one Lua argument as text, converting its UTF-8 bytes to UTF-16, or returns empty when it
 * has none.
 */
#include "hostlib/arguments.h"

#include <lua.hpp>

#include "common/text.h"

namespace ravlo {

std::wstring ArgText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? Utf8ToWide(text, length) : std::wstring();
}

}  // namespace ravlo
