/*
 * Runs Lua in a VellScriptEngine from tests, holding the engine's state lock for each call.
 * RegisterSignal installs a global C closure that sets an atomic flag. RunLua loads and runs a
 * chunk under protected calls, so errors come back in SnippetResult.
 */
#include "tests/support/lua_snippets.h"

#include <lua.hpp>

namespace ravlo::test {

void RegisterSignal(VellScriptEngine& engine, const char* name, std::atomic<bool>& flag) {
    const VellScriptEngine::Lock lock = engine.LockState();
    lua_State* L = engine.State();
    // The flag's address becomes upvalue 1, so flag must outlive every script call to name.
    lua_pushlightuserdata(L, &flag);
    lua_pushcclosure(L, [](lua_State* L) -> int {
        static_cast<std::atomic<bool>*>(lua_touserdata(L, lua_upvalueindex(1)))->store(true);
        return 0;
    }, 1);
    lua_setglobal(L, name);
}

SnippetResult RunLua(VellScriptEngine& engine, const std::string& code) {
    const VellScriptEngine::Lock lock = engine.LockState();
    lua_State* L = engine.State();
    const int top = lua_gettop(L);
    SnippetResult result;
    // One result is requested, so a chunk without a return yields nil, which tostring turns into
    // "nil". On either failure the error value is left on top of the stack.
    if (luaL_loadbuffer(L, code.data(), code.size(), "=snippet") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        result.error = message ? message : "(non-string error)";
    } else {
        result.ok = true;
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        result.value = text ? text : "";
    }
    // Restores the stack height, so repeated runs do not accumulate values.
    lua_settop(L, top);
    return result;
}

}  // namespace ravlo::test
