// AString (8-bit text in the thread's ANSI code page) and WString (UTF-16 text): fixed-capacity,
// zero-terminated strings whose block is handed to native code. One implementation serves both,
// parameterised by the unit type.
#include <windows.h>

#include <lua.hpp>

#include <cstring>
#include <string>

#include "common/text.h"
#include "script/bridge_block.h"
#include "script/bridge_types.h"
#include "script/lua_text.h"

namespace ravlo {
namespace {

template <typename Unit>
struct StringKind;

template <>
struct StringKind<char> {
    static constexpr const char* kMetaTable = kAStringMetaTable;
    static constexpr const char* kTypeName = "AString";
    static std::string ToText(lua_State* L, int index) { return ToAnsiText(L, index); }
    static std::string FromUtf8(const char* text, size_t size) { return WideToAnsi(Utf8ToWide(text, size)); }
    static std::wstring ToWide(const std::string& text) { return AnsiToWide(text.c_str()); }
    static bool Equal(const std::string& a, const std::string& b) {
        return CompareStringA(GetThreadLocale(), 0, a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size())) == CSTR_EQUAL;
    }
    // A byte of 0x80 or above is decoded on its own with the ANSI code page. A byte that is no
    // character by itself (half of a double-byte character, an unassigned code) gives U+FFFD, so
    // the result is always valid UTF-8 and never depends on the neighbouring byte.
    static wchar_t UnitToWide(char unit) {
        if (static_cast<unsigned char>(unit) < 0x80) return static_cast<wchar_t>(unit);
        wchar_t decoded = 0;
        if (MultiByteToWideChar(CP_THREAD_ACP, MB_ERR_INVALID_CHARS, &unit, 1, &decoded, 1) != 1) decoded = 0xFFFD;
        return decoded;
    }
};

template <>
struct StringKind<wchar_t> {
    static constexpr const char* kMetaTable = kWStringMetaTable;
    static constexpr const char* kTypeName = "WString";
    static std::wstring ToText(lua_State* L, int index) { return ToWideText(L, index); }
    static std::wstring FromUtf8(const char* text, size_t size) { return Utf8ToWide(text, size); }
    static const std::wstring& ToWide(const std::wstring& text) { return text; }
    static bool Equal(const std::wstring& a, const std::wstring& b) {
        return CompareStringW(GetThreadLocale(), 0, a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size())) == CSTR_EQUAL;
    }
    static wchar_t UnitToWide(wchar_t unit) { return unit; }
};

template <typename Unit>
using Text = std::basic_string<Unit>;

// The block of the value at `index` when it is a value of this kind.
template <typename Unit>
struct Block {
    Unit* units = nullptr;
    size_t capacity = 0;  // in units
};

template <typename Unit>
Block<Unit> TestBlock(lua_State* L, int index) {
    Block<Unit> block;
    block.units = static_cast<Unit*>(luaL_testudata(L, index, StringKind<Unit>::kMetaTable));
    if (block.units != nullptr) block.capacity = lua_rawlen(L, index) / sizeof(Unit);
    return block;
}

// Metamethods are only reached with a value of their own kind as the first operand, unless a
// script calls them directly from the metatable: that gets an empty block, not a foreign one.
template <typename Unit>
Block<Unit> SelfBlock(lua_State* L) {
    return TestBlock<Unit>(L, 1);
}

template <typename Unit>
Text<Unit> BlockText(const Block<Unit>& block) {
    return BoundedText<Unit>(block.units, block.capacity);
}

// A new value of `capacity` units holding `text` (which must be shorter), zero-filled after it.
template <typename Unit>
int PushValue(lua_State* L, const Text<Unit>& text, size_t capacity) {
    auto* units = static_cast<Unit*>(lua_newuserdata(L, capacity * sizeof(Unit)));
    std::memset(units, 0, capacity * sizeof(Unit));
    std::memcpy(units, text.data(), text.size() * sizeof(Unit));
    luaL_setmetatable(L, StringKind<Unit>::kMetaTable);
    return 1;
}

// New(size [, text]): one argument makes an empty string of `size` units (nil below 1); with a
// text the capacity is `size` when that leaves room for the terminator, else the text's length + 1.
template <typename Unit>
int New(lua_State* L) {
    const lua_Integer size = lua_tointeger(L, 1);
    if (lua_gettop(L) <= 1) {
        if (size < 1) {
            lua_pushnil(L);
            return 1;
        }
        return PushValue<Unit>(L, Text<Unit>(), static_cast<size_t>(size));
    }
    const Text<Unit> text = StringKind<Unit>::ToText(L, 2);
    const size_t capacity = (size > 0 && static_cast<size_t>(size) > text.size()) ? static_cast<size_t>(size)
                                                                                     : text.size() + 1;
    return PushValue<Unit>(L, text, capacity);
}

// s[pos]: the unit at `pos` as UTF-8 text ("" for a zero unit, nil for a negative position).
// A position past the block raises an error instead of reading memory that is not the value's.
template <typename Unit>
int Index(lua_State* L) {
    const Block<Unit> block = SelfBlock<Unit>(L);
    const lua_Integer pos = lua_tointeger(L, 2);
    if (pos < 0) {
        lua_pushnil(L);
        return 1;
    }
    if (static_cast<size_t>(pos) >= block.capacity) {
        return luaL_error(L, "%s index %d is outside its block of %d units", StringKind<Unit>::kTypeName,
                          static_cast<int>(pos), static_cast<int>(block.capacity));
    }
    const Unit unit = block.units[pos];
    return PushText(L, unit == Unit(0) ? std::wstring() : std::wstring(1, StringKind<Unit>::UnitToWide(unit)));
}

// s[pos] = v: replaces one unit inside the current text with the first unit of v's text. Position
// 0, positions at or past the end of the text and an empty text change nothing.
template <typename Unit>
int NewIndex(lua_State* L) {
    const Block<Unit> block = SelfBlock<Unit>(L);
    const lua_Integer pos = lua_tointeger(L, 2);
    size_t size = 0;
    const char* value = lua_tolstring(L, 3, &size);
    const Text<Unit> text = value ? StringKind<Unit>::FromUtf8(value, size) : Text<Unit>();
    const size_t length = BoundedLength<Unit>(block.units, block.capacity);
    if (!text.empty() && pos > 0 && static_cast<size_t>(pos) < length) block.units[pos] = text[0];
    return 0;
}

template <typename Unit>
int Len(lua_State* L) {
    const Block<Unit> block = SelfBlock<Unit>(L);
    lua_pushinteger(L, static_cast<lua_Integer>(BoundedLength<Unit>(block.units, block.capacity)));
    return 1;
}

template <typename Unit>
int ToString(lua_State* L) {
    return PushText(L, StringKind<Unit>::ToWide(BlockText(SelfBlock<Unit>(L))));
}

// a .. b: a new value of this kind holding both texts, with room for exactly them.
template <typename Unit>
int Concat(lua_State* L) {
    const Text<Unit> text = StringKind<Unit>::ToText(L, 1) + StringKind<Unit>::ToText(L, 2);
    return PushValue<Unit>(L, text, text.size() + 1);
}

// Lua consults __eq only for two userdata sharing it; both must be of this kind to compare.
template <typename Unit>
int Eq(lua_State* L) {
    const Block<Unit> a = TestBlock<Unit>(L, 1);
    const Block<Unit> b = TestBlock<Unit>(L, 2);
    lua_pushboolean(L, a.units && b.units && StringKind<Unit>::Equal(BlockText(a), BlockText(b)));
    return 1;
}

template <typename Unit>
constexpr luaL_Reg kClassFunctions[] = {{"New", &New<Unit>}, {nullptr, nullptr}};

template <typename Unit>
constexpr luaL_Reg kMetamethods[] = {
    {"__index", &Index<Unit>},       {"__newindex", &NewIndex<Unit>}, {"__len", &Len<Unit>},
    {"__tostring", &ToString<Unit>}, {"__concat", &Concat<Unit>},     {"__eq", &Eq<Unit>},
    {nullptr, nullptr},
};

template <typename Unit>
int OpenStringType(lua_State* L) {
    NewBridgeLibrary<kClassFunctions<Unit>>(L);
    NewBridgeMetatable<kMetamethods<Unit>>(L, StringKind<Unit>::kMetaTable);  // the type's own __index
    lua_pop(L, 1);
    return 1;
}

}  // namespace

int OpenAString(lua_State* L) { return OpenStringType<char>(L); }
int OpenWString(lua_State* L) { return OpenStringType<wchar_t>(L); }

}  // namespace ravlo
