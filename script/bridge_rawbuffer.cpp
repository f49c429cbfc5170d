// RawBuffer: a zeroed block of bytes with typed accessors at byte offsets. The accessors also work
// on a raw address (a light userdata from OffsetGetAsPointer or a "ptr" native result): such an
// address belongs to the script, whereas a full userdata's block is never read or written past
// its end.
#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/text.h"
#include "script/bridge_block.h"
#include "script/bridge_types.h"
#include "script/bridge_words.h"
#include "script/lua_text.h"

namespace ravlo {
namespace {

// The methods take their operands from the top of the stack: getters self and offset as the last
// two values, setters self, offset and value as the last three. Returns the index of self.
int Operands(lua_State* L, int count) {
    const int top = lua_gettop(L);
    if (top >= count) return top - count + 1;
    lua_settop(L, count);  // missing leading operands read as nil
    return 1;
}

struct Access {
    char* address = nullptr;
    size_t room = SIZE_MAX;  // bytes from `address` to the end of the block; unbounded for a raw address
};

// The address of `width` bytes at the offset that follows `self` on the stack. A full userdata's
// block must hold all of them; a raw address is taken as it is. Any other self has no memory.
Access Locate(lua_State* L, int self, size_t width, const char* method) {
    const lua_Integer offset = lua_tointeger(L, self + 1);
    Access access;
    switch (lua_type(L, self)) {
        case LUA_TUSERDATA: {
            const size_t size = lua_rawlen(L, self);
            if (offset < 0 || static_cast<size_t>(offset) > size || width > size - static_cast<size_t>(offset)) {
                luaL_error(L, "%s: %d byte(s) at offset %d lie outside the block of %d bytes", method,
                           static_cast<int>(width), static_cast<int>(offset), static_cast<int>(size));
            }
            access.address = static_cast<char*>(lua_touserdata(L, self)) + offset;
            access.room = size - static_cast<size_t>(offset);
            break;
        }
        case LUA_TLIGHTUSERDATA:
            access.address = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(lua_touserdata(L, self)) +
                                                     static_cast<uintptr_t>(offset));
            break;
        default:
            luaL_error(L, "%s: needs a RawBuffer or an address, got %s", method, luaL_typename(L, self));
    }
    return access;
}

// Numbers are read and written through a null address only by mistake; stop there with an error
// rather than a fault.
char* LocateValue(lua_State* L, int self, size_t width, const char* method) {
    char* address = Locate(L, self, width, method).address;
    if (address == nullptr) luaL_error(L, "%s: null address", method);
    return address;
}

template <typename T>
T Load(lua_State* L, const char* method) {
    const int self = Operands(L, 2);
    T value;
    std::memcpy(&value, LocateValue(L, self, sizeof(T), method), sizeof(T));
    return value;
}

template <typename T>
void Store(lua_State* L, int self, T value, const char* method) {
    std::memcpy(LocateValue(L, self, sizeof(T), method), &value, sizeof(T));
}

template <typename T, const char* Name>
int GetInteger(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(Load<T>(L, Name)));
    return 1;
}

constexpr char kGetInt32[] = "OffsetGetAsInt32";
constexpr char kGetUInt32[] = "OffsetGetAsUInt32";
constexpr char kGetInt16[] = "OffsetGetAsInt16";
constexpr char kGetUInt16[] = "OffsetGetAsUInt16";
constexpr char kGetInt8[] = "OffsetGetAsInt8";
constexpr char kGetUInt8[] = "OffsetGetAsUInt8";
constexpr char kGetWString[] = "OffsetGetAsWString";
constexpr char kGetAString[] = "OffsetGetAsAString";
constexpr char kGetBoolean[] = "OffsetGetAsBoolean";
constexpr char kGetPointer[] = "OffsetGetAsPointer";
constexpr char kSetInt32[] = "OffsetSetAsInt32";
constexpr char kSetUInt32[] = "OffsetSetAsUInt32";
constexpr char kSetInt16[] = "OffsetSetAsInt16";
constexpr char kSetUInt16[] = "OffsetSetAsUInt16";
constexpr char kSetInt8[] = "OffsetSetAsInt8";
constexpr char kSetUInt8[] = "OffsetSetAsUInt8";
constexpr char kSetWString[] = "OffsetSetAsWString";
constexpr char kSetAString[] = "OffsetSetAsAString";
constexpr char kSetBoolean[] = "OffsetSetAsBoolean";
constexpr char kSetPointer[] = "OffsetSetAsPointer";

int GetUInt32(lua_State* L) {
    lua_pushunsigned(L, Load<uint32_t>(L, kGetUInt32));
    return 1;
}

int GetBoolean(lua_State* L) {
    lua_pushboolean(L, Load<uint32_t>(L, kGetBoolean) != 0);
    return 1;
}

// The address itself (block + offset), not what is stored there.
int GetPointer(lua_State* L) {
    lua_pushlightuserdata(L, Locate(L, Operands(L, 2), 0, kGetPointer).address);
    return 1;
}

// Zero-terminated text at the offset; in a block, text without a terminator ends at the block end.
template <typename Unit>
std::basic_string<Unit> LoadText(lua_State* L, const char* method) {
    const Access access = Locate(L, Operands(L, 2), 0, method);
    return BoundedText(reinterpret_cast<const Unit*>(access.address), access.room / sizeof(Unit));
}

int GetWString(lua_State* L) { return PushText(L, LoadText<wchar_t>(L, kGetWString)); }

int GetAString(lua_State* L) { return PushText(L, AnsiToWide(LoadText<char>(L, kGetAString).c_str())); }

// Every integer setter stores the value's low bits after NumberToWord: rounded, modulo 2^32. The
// signed setters therefore accept numbers outside the signed 32-bit range too and store the same
// bits as their unsigned twins (OffsetSetAsInt32(0, 4294967295) stores -1).
template <typename T, const char* Name>
int SetInteger(lua_State* L) {
    const int self = Operands(L, 3);
    Store<T>(L, self, static_cast<T>(ArgWord(L, self + 2)), Name);
    return 0;
}

int SetBoolean(lua_State* L) {
    const int self = Operands(L, 3);
    Store<uint32_t>(L, self, lua_toboolean(L, self + 2) ? 1u : 0u, kSetBoolean);
    return 0;
}

int SetPointer(lua_State* L) {
    const int self = Operands(L, 3);
    Store<uint32_t>(L, self, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, self + 2))),
                    kSetPointer);
    return 0;
}

// Copies the whole block of the value (text, terminator and spare tail) without conversion. Only
// a full userdata has a known size; any other value is refused before anything is written.
template <const char* Name>
int SetBlock(lua_State* L) {
    const int self = Operands(L, 3);
    const int value = self + 2;
    if (lua_type(L, value) != LUA_TUSERDATA) {
        return luaL_error(L, "%s: the value has no block to copy (an AString, WString or RawBuffer is needed, got %s)",
                          Name, luaL_typename(L, value));
    }
    const size_t size = lua_rawlen(L, value);
    char* target = Locate(L, self, size, Name).address;
    if (size > 0) {
        if (target == nullptr) return luaL_error(L, "%s: null address", Name);
        std::memmove(target, lua_touserdata(L, value), size);
    }
    return 0;
}

int New(lua_State* L) {
    const lua_Unsigned size = lua_tounsigned(L, 1);
    if (size == 0) {
        lua_pushnil(L);
        return 1;
    }
    std::memset(lua_newuserdata(L, size), 0, size);
    luaL_setmetatable(L, kRawBufferMetaTable);
    return 1;
}

constexpr luaL_Reg kClassFunctions[] = {{"New", &New}, {nullptr, nullptr}};

constexpr luaL_Reg kMethods[] = {
    {kGetInt32, &GetInteger<int32_t, kGetInt32>},
    {kGetUInt32, &GetUInt32},
    {kGetInt16, &GetInteger<int16_t, kGetInt16>},
    {kGetUInt16, &GetInteger<uint16_t, kGetUInt16>},
    {kGetInt8, &GetInteger<int8_t, kGetInt8>},
    {kGetUInt8, &GetInteger<uint8_t, kGetUInt8>},
    {kGetWString, &GetWString},
    {kGetAString, &GetAString},
    {kGetBoolean, &GetBoolean},
    {kGetPointer, &GetPointer},
    {kSetInt32, &SetInteger<uint32_t, kSetInt32>},
    {kSetUInt32, &SetInteger<uint32_t, kSetUInt32>},
    {kSetInt16, &SetInteger<uint16_t, kSetInt16>},
    {kSetUInt16, &SetInteger<uint16_t, kSetUInt16>},
    {kSetInt8, &SetInteger<uint8_t, kSetInt8>},
    {kSetUInt8, &SetInteger<uint8_t, kSetUInt8>},
    {kSetWString, &SetBlock<kSetWString>},
    {kSetAString, &SetBlock<kSetAString>},
    {kSetBoolean, &SetBoolean},
    {kSetPointer, &SetPointer},
    {nullptr, nullptr},
};

}  // namespace

int OpenRawBuffer(lua_State* L) {
    NewBridgeLibrary<kClassFunctions>(L);
    NewBridgeMetatable<kMethods>(L, kRawBufferMetaTable);  // methods reachable as buf:Method(...)
    lua_pop(L, 1);
    return 1;
}

}  // namespace ravlo
