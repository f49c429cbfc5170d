/*
 * Checks that CallHook calls a global only when it is a Lua function, with no arguments and with
 * its results dropped. It also checks that CallProtected leaves the callee's results in place of
 * the function and its arguments.
 */
#include <lua.hpp>

#include <gtest/gtest.h>

#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"

namespace {

using ravlo::test::RunLua;

TEST(CallHook, CallsFunctionsAndSkipsEverythingElse) {
    ravlo::test::TestEngine engine;
    ASSERT_TRUE(RunLua(engine, R"(
        calls = ''
        function VELLSE_BeforeInit(...) calls = calls .. 'init(' .. select('#', ...) .. ')' return 'ignored' end
        VELLSE_OnInstall = 5
        VELLSE_BeforeComplete = 'text'
    )").ok);
    lua_State* L = engine.State();
    const int top = lua_gettop(L);
    // A number, a string and an unset global are each skipped. Every call, whether it runs
    // anything or not, leaves the stack height as it was.
    for (const char* hook : {"VELLSE_BeforeInit", "VELLSE_OnInstall", "VELLSE_BeforeComplete", "VELLSE_AfterComplete"}) {
        engine.CallHook(hook);
        EXPECT_EQ(lua_gettop(L), top) << hook;
    }
    EXPECT_EQ(engine.GetGlobalString("calls"), L"init(0)");
}

TEST(CallProtected, ReturnsZeroAndLeavesResultsOnTheStack) {
    ravlo::test::TestEngine engine;
    ASSERT_TRUE(RunLua(engine, "function add(a, b) return a + b, 'second' end").ok);
    lua_State* L = engine.State();
    lua_getglobal(L, "add");
    lua_pushinteger(L, 2);
    lua_pushinteger(L, 40);
    EXPECT_EQ(engine.CallProtected(2, 2), 0);
    ASSERT_EQ(lua_gettop(L), 2);  // the handler was removed again
    EXPECT_EQ(lua_tointeger(L, 1), 42);
    EXPECT_STREQ(lua_tostring(L, 2), "second");
    lua_settop(L, 0);
}

}  // namespace
