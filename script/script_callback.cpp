/*
 * Wraps a Lua function anchored in the registry so host code can call it. Each call pushes the
 * function and its arguments and runs it through CallProtected. It then restores the stack height
 * it found, so the caller's stack is left unchanged.
 */
#include "script/script_callback.h"

#include <lua.hpp>

#include "script/lua_text.h"
#include "script/script_engine.h"

ScriptCallback::ScriptCallback(lua_State* L) : L_(L), ref_(luaL_ref(L, LUA_REGISTRYINDEX)) {}

ScriptCallback::~ScriptCallback() { luaL_unref(L_, LUA_REGISTRYINDEX, ref_); }

int ScriptCallback::operator()(const std::wstring& path, uint32_t code) const {
    const int top = lua_gettop(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref_);
    ravlo::PushText(L_, path);
    lua_pushunsigned(L_, code);
    CallProtected(L_, 2, 1);
    // lua_tointeger gives 0 for a result that is not a number, and the value is read before settop
    // discards it.
    const int result = static_cast<int>(lua_tointeger(L_, -1));
    lua_settop(L_, top);
    return result;
}

void ScriptCallback::operator()(const std::wstring& path) const {
    const int top = lua_gettop(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref_);
    ravlo::PushText(L_, path);
    CallProtected(L_, 1, 0);
    lua_settop(L_, top);
}
