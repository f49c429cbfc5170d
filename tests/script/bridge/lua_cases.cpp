/*
 * Runs one table row and checks either the exact returned text or only that the expected part
 * appears in the error. BlockSize evaluates an expression in the engine's own Lua state and puts
 * the stack back to its entry height whatever happened.
 */
#include "tests/script/bridge/lua_cases.h"

#include <lua.hpp>

#include "tests/support/lua_snippets.h"

namespace ravlo::test {

void ExpectLuaCase(VellScriptEngine& engine, const LuaCase& row) {
    const SnippetResult result = RunLua(engine, row.code);
    if (row.raises) {
        ASSERT_FALSE(result.ok) << row.code << "\n returned " << result.value;
        EXPECT_NE(result.error.find(row.expected), std::string::npos) << row.code << "\n raised " << result.error;
    } else {
        ASSERT_TRUE(result.ok) << row.code << "\n raised " << result.error;
        EXPECT_EQ(result.value, row.expected) << row.code;
    }
}

std::string LuaCaseName(const ::testing::TestParamInfo<LuaCase>& info) { return info.param.name; }

size_t BlockSize(VellScriptEngine& engine, const std::string& expression) {
    lua_State* L = engine.State();
    const int top = lua_gettop(L);
    const std::string chunk = "return " + expression;
    size_t size = 0;
    if (luaL_loadstring(L, chunk.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK &&
        lua_type(L, -1) == LUA_TUSERDATA) {
        size = lua_rawlen(L, -1);
    }
    // Drops the result, or the message of a failed load or call, so the engine's stack is left as
    // it was.
    lua_settop(L, top);
    return size;
}

}  // namespace ravlo::test
