// The script-visible value types that carry raw memory to native code (AString, WString,
// RawBuffer) and the library handle type DllManager. Each value is a full userdata whose block is
// the payload itself; a value's type is the registry metatable it carries.
#pragma once

#include <lua.hpp>

#include <iterator>
#include <string>
#include <utility>

#include "script/exception_barrier.h"

namespace ravlo {

constexpr char kAStringMetaTable[] = "AStringMetaTable";
constexpr char kWStringMetaTable[] = "WStringMetaTable";
constexpr char kRawBufferMetaTable[] = "RawBufferMetaTable";
constexpr char kDllManagerMetaTable[] = "DllManagerMetaTable";
constexpr char kGlobalLibTableMetaTable[] = "GlobalLibTableMetaTable";

// Every function of a bridge type reaches Lua behind the exception barrier. Its functions are a
// constexpr luaL_Reg table ending in {nullptr, nullptr}, given as the template argument; each
// entry is registered as BridgeBarrier<entry>.
namespace bridge_detail {

template <const auto& Functions, size_t... I>
void SetFunctions(lua_State* L, std::index_sequence<I...>) {
    ((lua_pushcfunction(L, &BridgeBarrier<Functions[I].func>), lua_setfield(L, -2, Functions[I].name)), ...);
}

template <const auto& Functions>
constexpr size_t FunctionCount() {
    constexpr size_t count = std::size(Functions) - 1;
    static_assert(Functions[count].name == nullptr && Functions[count].func == nullptr,
                  "a function table ends in {nullptr, nullptr}");
    return count;
}

}  // namespace bridge_detail

// luaL_setfuncs for bridge functions: sets them into the table on top of the stack.
template <const auto& Functions>
void SetBridgeFunctions(lua_State* L) {
    bridge_detail::SetFunctions<Functions>(L, std::make_index_sequence<bridge_detail::FunctionCount<Functions>()>());
}

// luaL_newlib for bridge functions: pushes a new table holding them (a type's class table).
template <const auto& Functions>
void NewBridgeLibrary(lua_State* L) {
    lua_createtable(L, 0, static_cast<int>(bridge_detail::FunctionCount<Functions>()));
    SetBridgeFunctions<Functions>(L);
}

// Pushes the registry metatable `name` (created when new) with __index set to the metatable
// itself, so that its functions are a value's methods, then sets the functions; an __index among
// them (the string types', GLibTab's) replaces that.
template <const auto& Functions>
void NewBridgeMetatable(lua_State* L, const char* name) {
    luaL_newmetatable(L, name);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    SetBridgeFunctions<Functions>(L);
}

// Openers for luaL_requiref: each registers its metatable and returns the class table.
int OpenAString(lua_State* L);
int OpenWString(lua_State* L);
int OpenRawBuffer(lua_State* L);
int OpenDllManager(lua_State* L);

// Any Lua value as 8-bit text in the thread's ANSI code page, or as UTF-16: strings and numbers
// are UTF-8 text, AString and WString values give their text (never read past their block),
// every other value and an absent argument give empty text.
std::string ToAnsiText(lua_State* L, int index);
std::wstring ToWideText(lua_State* L, int index);

}  // namespace ravlo
