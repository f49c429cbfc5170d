// The exception barrier of the bridge types: a C++ exception thrown inside a bridge entry point
// becomes a Lua error a script can catch with pcall, traced as "C++ exception in <name>: <what>",
// and the state stays usable. The real entry points are made to throw std::bad_alloc by failing
// one large allocation of this program's operator new.
#include <windows.h>

#include <gtest/gtest.h>
#include <lua.hpp>

#include <stdexcept>
#include <string>

#include "script/bridge_types.h"
#include "tests/script/bridge/failing_allocation.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/trace_capture.h"

namespace {

using ravlo::test::RunLua;
using ravlo::test::TestEngine;
using ravlo::test::TraceCapture;

// FailNextAllocationOver(bytes): arms the failure for the script.
int FailNextAllocationOver(lua_State* L) {
    ravlo::test::FailNextAllocationOver(static_cast<size_t>(luaL_checkinteger(L, 1)));
    return 0;
}

// Text of 600,000 units: its UTF-16 copy (1.2 MB) is the one allocation over 1,000,000 bytes.
#define LONG_TEXT "local t = string.rep('x', 600000) "
#define ARM "FailNextAllocationOver(1000000) "
#define CATCH(call) "local ok, err = pcall(function() return " call " end) return tostring(ok) .. '|' .. tostring(err)"

struct ThrowCase {
    const char* name;
    const char* code;
    const wchar_t* function;  // as the trace names it
};

class BridgeEntryPointThrows : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(BridgeEntryPointThrows, BecomesACatchableTracedLuaError) {
    TestEngine engine;
    {
        const VellScriptEngine::Lock lock = engine.LockState();
        lua_register(engine.State(), "FailNextAllocationOver", &FailNextAllocationOver);
    }
    TraceCapture traces;
    const auto run = RunLua(engine, GetParam().code);
    const bool armed = ravlo::test::DisarmAllocationFailure();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_FALSE(armed) << "the entry point made no large allocation";
    EXPECT_EQ(run.value, "false|snippet:1: native exception in a bridge call");  // where the script called
    EXPECT_TRUE(traces.Contains(std::wstring(L"qv C++ exception in ") + GetParam().function + L": std::bad_alloc"))
        << (traces.Lines().empty() ? std::string("no trace") : std::string("other traces"));

    const auto after = RunLua(engine, "return WString.New(8, 'still') .. '!'");
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.value, "still!");
}

const ThrowCase kThrowCases[] = {
    {"WStringNew", LONG_TEXT ARM CATCH("WString.New(8, t)"), L"New"},
    {"AStringNew", LONG_TEXT ARM CATCH("AString.New(8, t)"), L"New"},
    {"WStringConcat", LONG_TEXT "local w = WString.New(4, 'ab') " ARM CATCH("w .. t"), L"__concat"},
    {"WStringNewIndex", LONG_TEXT "local w = WString.New(4, 'ab') " ARM CATCH("(function() w[1] = t end)()"),
     L"__newindex"},
    {"WStringEq", LONG_TEXT "local a, b = WString.New(8, t), WString.New(8, t) " ARM CATCH("a == b"), L"__eq"},
    {"RawBufferGetWString",
     LONG_TEXT "local b = RawBuffer.New(1200002) b:OffsetSetAsWString(0, WString.New(8, t)) " ARM
               CATCH("b:OffsetGetAsWString(0)"),
     L"OffsetGetAsWString"},
    {"DllManagerLoad", LONG_TEXT ARM CATCH("DllManager.Load(t)"), L"Load"},
    {"GLibTabIndex", LONG_TEXT ARM CATCH("GLibTab[t]"), L"__index"},
    {"NativeCallResult",
     LONG_TEXT "local b = RawBuffer.New(1200002) local w = WString.New(8, t) "
               "local copy = DllManager.Load('kernel32.dll'):Get('lstrcpyW', 'wstr') " ARM CATCH("copy(b, w)"),
     L"copy"},
};

INSTANTIATE_TEST_SUITE_P(Table, BridgeEntryPointThrows, ::testing::ValuesIn(kThrowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A type made with the bridge's own helpers: the class table, the registry metatable with
// __index on itself, and every function behind the barrier.
int ProbeNew(lua_State* L) {
    lua_newuserdata(L, 4);
    luaL_setmetatable(L, "ProbeMetaTable");
    return 1;
}
int ProbeAnswer(lua_State* L) {
    lua_pushinteger(L, 42);
    return 1;
}
int ProbeExplode(lua_State*) { throw std::runtime_error("probe exploded"); }
int ProbeFail(lua_State* L) { return luaL_error(L, "a Lua error passes as it is"); }

constexpr luaL_Reg kProbeClass[] = {{"New", &ProbeNew}, {nullptr, nullptr}};
constexpr luaL_Reg kProbeMethods[] = {
    {"Answer", &ProbeAnswer}, {"Explode", &ProbeExplode}, {"Fail", &ProbeFail}, {nullptr, nullptr}};

TEST(BridgeHelpers, RegisterTheTypeBehindTheBarrier) {
    TestEngine engine;
    {
        const VellScriptEngine::Lock lock = engine.LockState();
        lua_State* L = engine.State();
        ravlo::NewBridgeLibrary<kProbeClass>(L);
        ravlo::NewBridgeMetatable<kProbeMethods>(L, "ProbeMetaTable");
        lua_pop(L, 1);
        lua_setglobal(L, "Probe");
    }
    TraceCapture traces;
    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"return Probe:New():Answer()", "42"},
        {"local m = getmetatable(Probe.New()) return tostring(m == debug.getregistry().ProbeMetaTable and m.__index == m)",
         "true"},
        {"return tostring(pcall(function() return Probe.New():Explode() end))", "false"},
        {"return select(2, pcall(function() return Probe.New():Explode() end))", "snippet:1: native exception in a bridge call"},
        {"return select(2, pcall(function() return Probe.New():Fail() end))", "snippet:1: a Lua error passes as it is"},
    };
    for (const Case& c : cases) {
        const auto run = RunLua(engine, c.code);
        ASSERT_TRUE(run.ok) << c.code << "\n raised " << run.error;
        EXPECT_EQ(run.value, c.expected) << c.code;
    }
    EXPECT_TRUE(traces.Contains(L"qv C++ exception in Explode: probe exploded"));
    EXPECT_FALSE(traces.Contains(L"C++ exception in Fail"));
}

}  // namespace
