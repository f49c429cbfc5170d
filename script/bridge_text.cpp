// The two conversions of any Lua value into text shared by the string types.
#include <lua.hpp>

#include "common/text.h"
#include "script/bridge_block.h"
#include "script/bridge_types.h"

namespace ravlo {
namespace {

template <typename Unit>
std::basic_string<Unit> BlockText(lua_State* L, int index) {
    return BoundedText(static_cast<const Unit*>(lua_touserdata(L, index)), lua_rawlen(L, index) / sizeof(Unit));
}

// Strings and numbers (in their Lua text form) are UTF-8.
std::wstring Utf8Value(lua_State* L, int index) {
    size_t size = 0;
    const char* text = lua_tolstring(L, index, &size);
    return Utf8ToWide(text, size);
}

}  // namespace

std::string ToAnsiText(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TSTRING:
        case LUA_TNUMBER:
            return WideToAnsi(Utf8Value(L, index));
        case LUA_TUSERDATA:
            if (luaL_testudata(L, index, kAStringMetaTable)) return BlockText<char>(L, index);
            if (luaL_testudata(L, index, kWStringMetaTable)) return WideToAnsi(BlockText<wchar_t>(L, index));
            return {};
        default:
            return {};
    }
}

std::wstring ToWideText(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TSTRING:
        case LUA_TNUMBER:
            return Utf8Value(L, index);
        case LUA_TUSERDATA:
            if (luaL_testudata(L, index, kAStringMetaTable)) return AnsiToWide(BlockText<char>(L, index).c_str());
            if (luaL_testudata(L, index, kWStringMetaTable)) return BlockText<wchar_t>(L, index);
            return {};
        default:
            return {};
    }
}

}  // namespace ravlo
