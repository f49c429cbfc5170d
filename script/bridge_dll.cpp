// DllManager (a loaded native library) and GLibTab (the global table that loads libraries on first
// access and keeps them).
#include <windows.h>

#include <lua.hpp>

#include <string>

#include "common/system_code.h"
#include "common/text.h"
#include "log/trace.h"
#include "script/bridge_types.h"
#include "script/native_call.h"
#include "script/registration.h"

namespace ravlo {
namespace {

// A value holding one module handle. No __gc: the library stays loaded until UnLoad or exit.
void PushDllManager(lua_State* L, HMODULE module) {
    *static_cast<HMODULE*>(lua_newuserdata(L, sizeof(HMODULE))) = module;
    luaL_setmetatable(L, kDllManagerMetaTable);
}

// Strings and numbers name a library or an export; other values name nothing.
const char* NameAt(lua_State* L, int index, size_t* size) {
    const int kind = lua_type(L, index);
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER) return nullptr;
    return lua_tolstring(L, index, size);
}

// The installer runs from a folder anyone can write to: a bare name ("kernel32", "User32") comes
// from the system folder only, never from the installer's or the current folder; a path with a
// folder part (the product's func_helper.dll, hmstat.dll in the install folder) is loaded from
// there and finds its own dependencies beside it.
HMODULE LoadNamed(lua_State* L, int index) {
    size_t size = 0;
    const char* name = NameAt(L, index, &size);
    return LoadLibrarySafely(Utf8ToWide(name, size));
}

// DllManager.Load(name) -> library | nil, error. The name is the value on top of the stack, so
// both DllManager.Load(n) and DllManager:Load(n) work.
int Load(lua_State* L) {
    const int top = lua_gettop(L);
    const HMODULE module = top > 0 ? LoadNamed(L, top) : LoadLibrarySafely(L"");
    if (module == nullptr) {
        const DWORD error = GetLastError();
        lua_pushnil(L);
        lua_pushunsigned(L, error);
        return 2;
    }
    PushDllManager(L, module);
    return 1;
}

// lib:UnLoad() -> nil. Frees one reference each time; the handle is kept as it was.
int UnLoad(lua_State* L) {
    const int top = lua_gettop(L);
    if (top > 0) {
        if (auto* module = static_cast<HMODULE*>(luaL_testudata(L, top, kDllManagerMetaTable))) FreeLibrary(*module);
    }
    lua_pushnil(L);
    return 1;
}

// lib:Get(name [, resultType [, cdecl]]) -> callable, 0 | nil, error. With five or more
// arguments the last two are the result type and the convention flag.
int Get(lua_State* L) {
    const auto* module = static_cast<HMODULE*>(luaL_testudata(L, 1, kDllManagerMetaTable));
    if (module == nullptr) {
        QEL_TRACE(L"if (nullptr == phMod)");
        lua_pushnil(L);
        lua_pushliteral(L, "hModule is nil");
        return 2;
    }
    size_t size = 0;
    const char* name = NameAt(L, 2, &size);
    FARPROC function = GetProcAddress(*module, name);
    if (function == nullptr) {
        const DWORD error = GetLastError();
        OutputDebugStringW(L"if (nullptr == pfn)");
        lua_pushnil(L);
        lua_pushunsigned(L, error);
        return 2;
    }
    const int count = lua_gettop(L);
    const int resultType = count >= 5 ? count - 1 : (count >= 3 ? 3 : 0);
    const int callerCleans = count >= 5 ? count : (count >= 4 ? 4 : 0);
    PushNativeCall(L, reinterpret_cast<void*>(function), resultType, callerCleans);
    lua_pushinteger(L, 0);
    return 2;
}

// GLibTab[key] for a key not in the table: loads the library named by the key and keeps it under
// that very key (lua_rawset), so later accesses find it without coming here. A failed load is not
// kept: the next access tries again.
int LibTableIndex(lua_State* L) {
    const int kind = lua_type(L, 2);
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 2);  // converted as a copy: a number key stays a number key
    const HMODULE module = LoadNamed(L, lua_gettop(L));
    lua_pop(L, 1);
    if (module == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    PushDllManager(L, module);
    if (lua_istable(L, 1)) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, 1);
    }
    return 1;
}

constexpr luaL_Reg kClassFunctions[] = {{"Load", &Load}, {nullptr, nullptr}};
constexpr luaL_Reg kMethods[] = {{"UnLoad", &UnLoad}, {"Get", &Get}, {nullptr, nullptr}};
constexpr luaL_Reg kLibTableFunctions[] = {{"__index", &LibTableIndex}, {nullptr, nullptr}};

}  // namespace

int OpenDllManager(lua_State* L) {
    NewBridgeLibrary<kClassFunctions>(L);
    NewBridgeMetatable<kMethods>(L, kDllManagerMetaTable);
    lua_pop(L, 1);
    return 1;
}

void RegisterGLibTab(lua_State* L) {
    lua_newtable(L);
    NewBridgeMetatable<kLibTableFunctions>(L, kGlobalLibTableMetaTable);  // __index: the loading function
    lua_setmetatable(L, -2);
    lua_setglobal(L, "GLibTab");
}

}  // namespace ravlo
