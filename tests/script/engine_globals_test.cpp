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
    const char* after;  // type(v) .. ':' .. tostring(v) once the three reads are done
};

class GlobalConversions : public ::testing::TestWithParam<GlobalCase> {};

// Each read converts a copy of the value: the global keeps its own value and type (a number read
// as text stays a number, a numeric text read as a number stays text).
TEST_P(GlobalConversions, ReadAsStringIntAndBool) {
    ravlo::test::TestEngine engine;
    ASSERT_TRUE(RunLua(engine, GetParam().assignment).ok);
    EXPECT_EQ(engine.GetGlobalString("v"), GetParam().asString);
    EXPECT_EQ(engine.GetGlobalInt("v"), GetParam().asInt);
    EXPECT_EQ(engine.GetGlobalBool("v"), GetParam().asBool);
    EXPECT_EQ(RunLua(engine, "return type(v) .. ':' .. tostring(v)").value, GetParam().after);
    EXPECT_EQ(lua_gettop(engine.State()), 0) << "a read leaves nothing on the stack";
}

// A table is told apart by its own __tostring, which the text read must not use.
#define TAGGED_TABLE "setmetatable({}, {__tostring = function() return 'T' end})"

const GlobalCase kCases[] = {
    {"Integer171", "v = 171", L"171", 171, true, "number:171"},
    {"HalfDown", "v = 2.5", L"2.5", 2, true, "number:2.5"},
    {"HalfUp", "v = 3.5", L"3.5", 4, true, "number:3.5"},
    {"NegativeHalf", "v = -2.5", L"-2.5", -2, true, "number:-2.5"},
    {"NumericString", "v = '12'", L"12", 12, true, "string:12"},
    {"NonNumericString", "v = 'abc'", L"abc", 0, true, "string:abc"},
    {"EmptyString", "v = ''", L"", 0, true, "string:"},
    {"Zero", "v = 0", L"0", 0, true, "number:0"},
    {"True", "v = true", L"", 0, true, "boolean:true"},
    {"False", "v = false", L"", 0, false, "boolean:false"},
    {"Missing", "v = nil", L"", 0, false, "nil:nil"},
    {"Table", "v = " TAGGED_TABLE, L"", 0, true, "table:T"},
    {"Utf8Text", "v = '\xE4\xB8\xAD\xE6\x96\x87'", L"中文", 0, true, "string:\xE4\xB8\xAD\xE6\x96\x87"},
    {"LargeNumber", "v = 347149043", L"347149043", 347149043, true, "number:347149043"},
};

#undef TAGGED_TABLE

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
