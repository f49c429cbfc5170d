// UTF-16 text into Lua: Lua strings are UTF-8, so every host function, bridge method, callback
// and global pushes its text through this one conversion.
#pragma once

#include <lua.hpp>

#include <string>

#include "common/text.h"

namespace ravlo {

// Pushes `text` as a UTF-8 string; returns 1, the count of values pushed.
inline int PushText(lua_State* L, const std::wstring& text) {
    const std::string utf8 = WideToUtf8(text);
    lua_pushlstring(L, utf8.data(), utf8.size());
    return 1;
}

}  // namespace ravlo
