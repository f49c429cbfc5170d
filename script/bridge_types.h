// The script-visible value types that carry raw memory to native code (AString, WString,
// RawBuffer) and the library handle type DllManager. Each value is a full userdata whose block is
// the payload itself; a value's type is the registry metatable it carries.
#pragma once

#include <string>

struct lua_State;

namespace ravlo {

constexpr char kAStringMetaTable[] = "AStringMetaTable";
constexpr char kWStringMetaTable[] = "WStringMetaTable";
constexpr char kRawBufferMetaTable[] = "RawBufferMetaTable";
constexpr char kDllManagerMetaTable[] = "DllManagerMetaTable";
constexpr char kGlobalLibTableMetaTable[] = "GlobalLibTableMetaTable";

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
