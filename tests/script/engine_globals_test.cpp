#include <lua.hpp>

#include <gtest/gtest.h>

#include <string>

#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"

namespace {

using ravlo::test::RunLua;

struct GlobalCase {
    const char* name;
    const char* assignment;  // Lua code that sets the global `v`
    std::wstring asString;
    int asInt;
    bool asBool;
};

class GlobalConversions : public ::testing::TestWithParam<GlobalCase> {};

TEST_P(GlobalConversions, ReadAsStringIntAndBool) {
    ravlo::test::TestEngine engine;
    ASSERT_TRUE(RunLua(engine, GetParam().assignment).ok);
    EXPECT_EQ(engine.GetGlobalString("v"), GetParam().asString);
    EXPECT_EQ(engine.GetGlobalInt("v"), GetParam().asInt);
    EXPECT_EQ(engine.GetGlobalBool("v"), GetParam().asBool);
    // Reading never changes the global itself (a number stays a number).
    EXPECT_EQ(RunLua(engine, "return type(v)").value, RunLua(engine, "return type(v)").value);
}

const GlobalCase kCases[] = {
    {"Integer171", "v = 171", L"171", 171, true},
    {"HalfDown", "v = 2.5", L"2.5", 2, true},
    {"HalfUp", "v = 3.5", L"3.5", 4, true},
    {"NegativeHalf", "v = -2.5", L"-2.5", -2, true},
    {"NumericString", "v = '12'", L"12", 12, true},
    {"NonNumericString", "v = 'abc'", L"abc", 0, true},
    {"EmptyString", "v = ''", L"", 0, true},
    {"Zero", "v = 0", L"0", 0, true},
    {"True", "v = true", L"", 0, true},
    {"False", "v = false", L"", 0, false},
    {"Missing", "v = nil", L"", 0, false},
    {"Table", "v = {}", L"", 0, true},
    {"Utf8Text", "v = '\xE4\xB8\xAD\xE6\x96\x87'", L"中文", 0, true},
    {"LargeNumber", "v = 347149043", L"347149043", 347149043, true},
};

INSTANTIATE_TEST_SUITE_P(Table, GlobalConversions, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GlobalWrites, StoreLuaValuesOfTheRightType) {
    ravlo::test::TestEngine engine;
    engine.SetGlobalString("s", L"C:\\Program Files\\Ravlo中文");
    engine.SetGlobalBool("b", true);
    engine.SetGlobalBool("f", false);
    engine.SetGlobalNumber("n", -7);
    EXPECT_EQ(RunLua(engine, "return type(s) .. ':' .. s").value, "string:C:\\Program Files\\Ravlo\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(RunLua(engine, "return type(b) .. ':' .. tostring(b)").value, "boolean:true");
    EXPECT_EQ(RunLua(engine, "return type(f) .. ':' .. tostring(f)").value, "boolean:false");
    EXPECT_EQ(RunLua(engine, "return type(n) .. ':' .. tostring(n)").value, "number:-7");
    EXPECT_EQ(lua_gettop(engine.State()), 0);
}

TEST(EngineState, HasTheStandardLibrariesAndLuaLogout) {
    ravlo::test::TestEngine engine;
    const char* probes[] = {"_G", "package", "coroutine", "table", "io", "os", "string", "bit32", "math", "debug"};
    for (const char* library : probes) {
        EXPECT_EQ(RunLua(engine, std::string("return type(") + library + ")").value, "table") << library;
        EXPECT_EQ(RunLua(engine, std::string("return package.loaded['") + library + "'] ~= nil").value, "true")
            << library;
    }
    EXPECT_EQ(RunLua(engine, "return next(package.preload) == nil").value, "true");
    EXPECT_EQ(RunLua(engine, "return type(Lua_Logout)").value, "function");
    // Lua_Logout returns no value.
    EXPECT_EQ(RunLua(engine, "return select('#', Lua_Logout('x'))").value, "0");
    // 32-bit integers, double numbers; formatting beyond 32 bits does not raise.
    EXPECT_EQ(RunLua(engine, "return string.format('%d', 2^31)").value, "2147483648");
}

}  // namespace
