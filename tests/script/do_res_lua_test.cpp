#include <gtest/gtest.h>

#include <string>

#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/trace_capture.h"

namespace {

using ravlo::test::MessageBoxCapture;
using ravlo::test::RunLua;
using ravlo::test::TraceCapture;

TEST(DoResLua, ChunksShareOneGlobalEnvironment) {
    ravlo::test::TestEngine engine;
    EXPECT_TRUE(engine.DoResLua(L"LUA", L"GOOD1.LUAC"));  // 32-bit bytecode
    EXPECT_TRUE(engine.DoResLua(L"LUA", L"GOOD2.LUAC"));  // text chunk
    EXPECT_EQ(engine.GetGlobalInt("shared_value"), 42);
}

struct FailureCase {
    const char* name;
    const wchar_t* resource;
    std::vector<std::wstring> traceStarts;  // each line starts with this text, in order
    const char* sentinel;                   // a global the chunk would have set
};

class DoResLuaFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DoResLuaFailure, ReturnsFalseWithTracesAndRunsNothing) {
    ravlo::test::TestEngine engine;
    TraceCapture traces;
    MessageBoxCapture boxes;
    EXPECT_FALSE(engine.DoResLua(L"LUA", GetParam().resource));
    const auto lines = traces.Lines();
    ASSERT_EQ(lines.size(), GetParam().traceStarts.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(GetParam().traceStarts[i], 0), 0u) << i << ": " << std::string(lines[i].begin(), lines[i].end());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(engine.GetGlobalBool(GetParam().sentinel));
    EXPECT_EQ(RunLua(engine, "return 1 + 1").value, "2");  // the state is still usable
}

const FailureCase kFailures[] = {
    {"MissingResource", L"NOPE.LUAC",
     {L"qv LoadResource failed. Type : LUA ID : NOPE.LUAC\r\n", L"qv qv file:script/script_engine.cpp\r\n",
      L"qv qv line:", L"qv qv err:1814\r\n"},
     "anything"},
    {"SyntaxError", L"SYNTAX.LUAC",
     {L"qv [string \"SYNTAX.LUAC\"]:2: unexpected symbol near '='\r\n", L"qv luaL_loadbuffer failed!\r\n"},
     "ran_before_error"},
    {"ForeignBytecode", L"FOREIGN.LUAC",
     {L"qv FOREIGN.LUAC: incompatible precompiled chunk\r\n", L"qv luaL_loadbuffer failed!\r\n"}, "foreign_ran"},
    {"TruncatedBytecode", L"TRUNCATED.LUAC",
     {L"qv TRUNCATED.LUAC: truncated precompiled chunk\r\n", L"qv luaL_loadbuffer failed!\r\n"}, "shared_value"},
    {"EmptyResource", L"EMPTY.LUAC", {L"qv ResSize == 0\r\n"}, "anything"},
};

INSTANTIATE_TEST_SUITE_P(Table, DoResLuaFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunScriptBuffer, LoadsTextWithTheGivenChunkName) {
    ravlo::test::TestEngine engine;
    const std::string code = "where = debug.getinfo(1, 'S').source";
    EXPECT_TRUE(engine.RunScriptBuffer(code.data(), code.size(), "INSTSCRIPT.LUAC"));
    EXPECT_EQ(engine.GetGlobalString("where"), L"INSTSCRIPT.LUAC");
}

}  // namespace
