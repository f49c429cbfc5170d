// The barrier between C++ and Lua: a C++ exception inside a host function becomes the function's
// failure result with a trace line, a Lua error passes through untouched, and in a whole hook a
// throwing host function lets the hook go on while an exception that reaches Lua ends the run in
// one error report.
#include "script/exception_barrier.h"

#include <windows.h>

#include <lua.hpp>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/script_engine.h"
#include "tests/support/child_run.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_capture.h"

namespace {

using ravlo::HostFailure;
using ravlo::test::RunLua;

// Leaves half a result on the stack, then runs out of memory.
int ThrowsMidCall(lua_State* L) {
    lua_pushliteral(L, "partial result");
    lua_newtable(L);
    throw std::bad_alloc();
}

int ThrowsWithMessage(lua_State* L) {
    lua_pushinteger(L, 1);
    throw std::runtime_error("the registry view is gone");
}

// Raises a Lua error: "refused: <text>" for a text argument, a function argument is called (its
// error unwinds through this C++ frame), anything else is raised as it is.
int RaisesLuaError(lua_State* L) {
    lua_pushliteral(L, "partial result");
    if (lua_type(L, 1) == LUA_TSTRING) return luaL_error(L, "refused: %s", lua_tostring(L, 1));
    if (lua_type(L, 1) == LUA_TFUNCTION) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 0);
        lua_pushliteral(L, "the callback returned");
        return 1;
    }
    lua_pushvalue(L, 1);
    return lua_error(L);
}

// One value per result: "<count> <type>:<value> ...".
const char kDescribe[] =
    "local function describe(...) local parts = {tostring(select('#', ...))} "
    "for i = 1, select('#', ...) do local v = select(i, ...) parts[#parts + 1] = type(v) .. ':' .. tostring(v) end "
    "return table.concat(parts, ' ') end ";

struct FailureCase {
    const char* name;
    lua_CFunction function;
    int count;             // results left on the stack
    const char* described;  // the results as kDescribe shows them
};

class HostBarrierFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HostBarrierFailure, ExceptionGivesTheFailureResultOnACleanStack) {
    ravlo::test::TestEngine engine;
    ravlo::test::TraceCapture trace;
    lua_State* L = engine.State();
    lua_register(L, "ThrowingHost", GetParam().function);

    // Called from a script: exactly the failure result, nothing of what the function had pushed
    // and none of its arguments.
    const auto run = RunLua(engine, std::string(kDescribe) + "return describe(ThrowingHost('a', 2))");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.value, GetParam().described);
    EXPECT_EQ(trace.Lines(), std::vector<std::wstring>{L"qv C++ exception in ThrowingHost: std::bad_alloc\r\n"});

    // Called from C: the stack holds the call's results and nothing else.
    const int base = lua_gettop(L);
    lua_getglobal(L, "ThrowingHost");
    lua_pushliteral(L, "a");
    lua_pushinteger(L, 2);
    ASSERT_EQ(lua_pcall(L, 2, LUA_MULTRET, 0), LUA_OK);
    EXPECT_EQ(lua_gettop(L) - base, GetParam().count);
    lua_settop(L, base);
    EXPECT_EQ(RunLua(engine, "return 40 + 2").value, "42") << "the state is still usable";
}

template <HostFailure Failure>
constexpr lua_CFunction Guarded = &ravlo::HostBarrier<&ThrowsMidCall, Failure>;

const FailureCase kFailures[] = {
    {"False", Guarded<HostFailure::False>, 1, "1 boolean:false"},
    {"Nil", Guarded<HostFailure::Nil>, 1, "1 nil:nil"},
    {"Nothing", Guarded<HostFailure::Nothing>, 0, "0"},
    {"EmptyText", Guarded<HostFailure::EmptyText>, 1, "1 string:"},
    {"Zero", Guarded<HostFailure::Zero>, 1, "1 number:0"},
    {"MinusOne", Guarded<HostFailure::MinusOne>, 1, "1 number:-1"},
};

INSTANTIATE_TEST_SUITE_P(Table, HostBarrierFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostBarrier, TraceNamesTheFunctionAsTheScriptCalledItAndTheExceptionText) {
    ravlo::test::TestEngine engine;
    ravlo::test::TraceCapture trace;
    lua_register(engine.State(), "Lua_QueryView", (&ravlo::HostBarrier<&ThrowsWithMessage, HostFailure::Nil>));
    const auto run = RunLua(engine, "local alias = Lua_QueryView return tostring(Lua_QueryView()) .. ' ' .. "
                                    "tostring(alias())");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.value, "nil nil");
    EXPECT_EQ(trace.Lines(), (std::vector<std::wstring>{L"qv C++ exception in Lua_QueryView: the registry view is gone\r\n",
                                                        L"qv C++ exception in alias: the registry view is gone\r\n"}));
}

// Lua's own unwinding is not a C++ exception of the standard kind: it must pass through either
// barrier, so that pcall (or the error report) sees the error the script raised.
struct PassCase {
    const char* name;
    lua_CFunction function;
};

class LuaErrorThroughBarrier : public ::testing::TestWithParam<PassCase> {};

TEST_P(LuaErrorThroughBarrier, ReachesPcallUnchanged) {
    ravlo::test::TestEngine engine;
    ravlo::test::TraceCapture trace;
    lua_register(engine.State(), "Guarded", GetParam().function);
    struct Row {
        const char* code;
        const char* expected;
    };
    const Row rows[] = {
        {"local ok, e = pcall(Guarded, 'bad input') return tostring(ok) .. '|' .. e", "false|refused: bad input"},
        {"local t = {} local ok, e = pcall(Guarded, t) return tostring(ok) .. '|' .. tostring(rawequal(e, t))",
         "false|true"},
        {"local ok, e = pcall(Guarded, function() error('from the callback', 0) end) "
         "return tostring(ok) .. '|' .. e",
         "false|from the callback"},
        {"local ok, e = pcall(Guarded, function() end) return tostring(ok) .. '|' .. e", "true|the callback returned"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        const auto run = RunLua(engine, row.code);
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_EQ(run.value, row.expected);
    }
    // Without pcall the error ends the chunk, as any Lua error does.
    const auto unprotected = RunLua(engine, "Guarded('at top level') return 'went on'");
    EXPECT_FALSE(unprotected.ok);
    EXPECT_EQ(unprotected.error, "snippet:1: refused: at top level") << "luaL_error names the calling line";
    EXPECT_TRUE(trace.Lines().empty()) << "a Lua error is not a C++ exception";
}

const PassCase kPasses[] = {
    {"HostBarrier", &ravlo::HostBarrier<&RaisesLuaError, HostFailure::False>},
    {"BridgeBarrier", &ravlo::BridgeBarrier<&RaisesLuaError>},
};

INSTANTIATE_TEST_SUITE_P(Table, LuaErrorThroughBarrier, ::testing::ValuesIn(kPasses),
                         [](const auto& info) { return std::string(info.param.name); });

// The bridge's barrier turns the exception into a Lua error instead of a result.
TEST(BridgeBarrier, ExceptionBecomesALuaErrorWithATrace) {
    ravlo::test::TestEngine engine;
    ravlo::test::TraceCapture trace;
    lua_register(engine.State(), "BridgeEntry", &ravlo::BridgeBarrier<&ThrowsMidCall>);
    // Called from a Lua function (pcall itself would give the callee no name).
    const auto run = RunLua(engine, "local ok, e = pcall(function() local r = BridgeEntry(1) return r end) "
                                    "return tostring(ok) .. '|' .. e");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.value, "false|snippet:1: native exception in a bridge call");
    EXPECT_EQ(trace.Lines(), std::vector<std::wstring>{L"qv C++ exception in BridgeEntry: std::bad_alloc\r\n"});
}

// A whole run of hooks, in a child run of this program because the error report ends the
// process. The first hook calls a throwing host function behind the barrier and goes on; the
// second calls one that is not behind it, so Lua catches a foreign exception and the protected
// call fails without its message handler; the third must never run.
TEST(ExceptionInAHook, BarrierLetsTheHookGoOnAndAnEscapedExceptionEndsTheRunOnce) {
    ravlo::test::ScratchDir dir(L"barrier");
    const DWORD code = ravlo::test::RunThisProgram(L"BarrierChild.DISABLED_RunHooks", L"",
                                                   {{L"RAVLO_CHILD_DIR", dir.Path()}});
    EXPECT_EQ(code, 0u) << "the report ends the process with exit code 0";
    EXPECT_EQ(ravlo::test::ReadFileText(dir / L"hooks.txt"),
              "init got false\ninit went on\ninstall started\n");
    const std::vector<ravlo::test::ShownBox> boxes = ravlo::test::RecordedBoxes(dir.Path());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L":-( 杯具，脚本执行时发生错误");
    EXPECT_EQ(boxes[0].text, L"native exception in a script call (status -1)\n"
                             L"      <call stack>\n"
                             L"请向我们反馈以上错误信息，以便我们改善产品质量！");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    const std::vector<std::wstring> traces = ravlo::test::RecordedTraces(dir.Path());
    EXPECT_EQ(traces, std::vector<std::wstring>{L"qv C++ exception in ThrowingHost: std::bad_alloc\r\n"});
    EXPECT_FALSE(ravlo::test::Exists(dir / L"after.txt")) << "the program went on after the report";
}

TEST(BarrierChild, DISABLED_RunHooks) {
    const std::wstring dir = ravlo::test::EnvironmentText(L"RAVLO_CHILD_DIR");
    ASSERT_FALSE(dir.empty());
    ravlo::test::RecordIntoFolder(dir);
    ravlo::test::TestEngine engine;
    lua_State* L = engine.State();
    lua_register(L, "ThrowingHost", (&ravlo::HostBarrier<&ThrowsMidCall, HostFailure::False>));
    lua_register(L, "UnguardedHost", &ThrowsMidCall);
    engine.SetGlobalString("record_path", dir + L"\\hooks.txt");
    ASSERT_TRUE(RunLua(engine, R"(
        local function record(text)
            local f = io.open(record_path, 'ab') f:write(text, '\n') f:close()
        end
        function VELLSE_BeforeInit()
            record('init got ' .. tostring(ThrowingHost('x')))
            record('init went on')
        end
        function VELLSE_BeforeInstall()
            record('install started')
            UnguardedHost('x')
            record('install went on')
        end
        function VELLSE_OnInstall() record('later hook ran') end
    )").ok);
    engine.CallHook("VELLSE_BeforeInit");
    engine.CallHook("VELLSE_BeforeInstall");
    engine.CallHook("VELLSE_OnInstall");
    ravlo::test::WriteFileText(dir + L"\\after.txt", "returned");
    FAIL() << "the hooks returned after an exception reached Lua";
}

}  // namespace
