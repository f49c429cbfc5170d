/*
 * Tests loading Lua chunks from LUA resources with DoResLua and from memory with RunScriptBuffer.
 * Each load failure is checked for its exact trace lines, no message box, no effect of the chunk
 * and a state that still works. A runtime error ends the process, so ChunkRuntimeError starts this
 * program again on the disabled ChunkChild test. The parent passes the folder and the chunk kind
 * through environment variables, then reads the files and the box the child recorded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script_engine.h"
#include "tests/support/child_run.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_capture.h"

namespace {

using ravlo::test::MessageBoxCapture;
using ravlo::test::RunLua;
using ravlo::test::TraceCapture;

TEST(DoResLua, ChunksShareOneGlobalEnvironment) {
    ravlo::test::TestEngine engine;
    // Both chunks load into the same state, so a global either one sets is read afterwards through
    // engine.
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
        // rfind(prefix, 0) == 0 is a starts-with test, so a row such as "qv qv line:" matches
        // whatever line number follows it.
        EXPECT_EQ(lines[i].rfind(GetParam().traceStarts[i], 0), 0u) << i << ": " << std::string(lines[i].begin(), lines[i].end());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(engine.GetGlobalBool(GetParam().sentinel));
    EXPECT_EQ(RunLua(engine, "return 1 + 1").value, "2");  // the state is still usable
}

// MissingResource is the only row with four lines, ending in the system error code. EmptyResource
// gets a single ResSize line and no luaL_loadbuffer line.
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
    // The given name is used verbatim as the chunk source, with no = or @ prefix added, as the
    // check on where shows.
    EXPECT_TRUE(engine.RunScriptBuffer(code.data(), code.size(), "INSTSCRIPT.LUAC"));
    EXPECT_EQ(engine.GetGlobalString("where"), L"INSTSCRIPT.LUAC");
}

// A chunk that fails while it runs goes to the error report, which ends the process: so each row
// runs in a child run of this program. The report is shown once, with the error and the call
// stack, and nothing runs after it: not the rest of the chunk, not a later hook, not the program.
struct RuntimeErrorCase {
    const char* name;
    const wchar_t* kind;      // what the child runs: "resource" (RUNTIME.LUAC) or "text"
    std::wstring reportText;  // the whole text of the report
};

class ChunkRuntimeError : public ::testing::TestWithParam<RuntimeErrorCase> {};

const std::wstring kReportRequest = L"请向我们反馈以上错误信息，以便我们改善产品质量！";

TEST_P(ChunkRuntimeError, IsReportedOnceAndEndsTheRun) {
    ravlo::test::ScratchDir dir(L"chunk");
    const DWORD code = ravlo::test::RunThisProgram(L"ChunkChild.DISABLED_RunFailingChunk", L"",
                                                   {{L"RAVLO_CHILD_DIR", dir.Path()}, {L"RAVLO_CHUNK_KIND", GetParam().kind}});
    EXPECT_EQ(code, 0u) << "the report ends the process with exit code 0";
    // The line appears exactly once: the chunk ran once and stopped before anything else wrote to
    // this file.
    EXPECT_EQ(ravlo::test::ReadFileText(dir / L"chunk.txt"), "chunk started\n");
    const std::vector<ravlo::test::ShownBox> boxes = ravlo::test::RecordedBoxes(dir.Path());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L":-( 杯具，脚本执行时发生错误");
    EXPECT_EQ(boxes[0].text, GetParam().reportText + kReportRequest);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_FALSE(ravlo::test::Exists(dir / L"later.txt")) << "a later hook ran";
    EXPECT_FALSE(ravlo::test::Exists(dir / L"after.txt")) << "the program went on after the report";
}

// Each report is the Lua error message, then the call stack with -> on the innermost frame and --
// on each outer one. The text row has an extra error() frame because the error is raised through
// that C function.
const RuntimeErrorCase kRuntimeErrors[] = {
    {"ResourceChunkIndexesNil", L"resource",
     L"[string \"RUNTIME.LUAC\"]:5: attempt to index local 'settings' (a nil value)\n"
     L"      <call stack>\n"
     // The handler runs where the failed access was: Lua names it after that access.
     L"-> | __index() : line -1 [=[C] : line -1]\n"
     L"--  | unknown : line 5 [RUNTIME.LUAC : line 0]\n"},
    {"TextChunkRaises", L"text",
     L"[string \"INSTSCRIPT.LUAC\"]:3: stopped here\n"
     L"      <call stack>\n"
     L"-> | unknown : line -1 [=[C] : line -1]\n"
     L"--  | error() : line -1 [=[C] : line -1]\n"
     L"--  | unknown : line 3 [INSTSCRIPT.LUAC : line 0]\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, ChunkRuntimeError, ::testing::ValuesIn(kRuntimeErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs only when the parent tests start this program on it by name; the DISABLED_ prefix keeps it
// out of an ordinary run.
TEST(ChunkChild, DISABLED_RunFailingChunk) {
    const std::wstring dir = ravlo::test::EnvironmentText(L"RAVLO_CHILD_DIR");
    ASSERT_FALSE(dir.empty());
    // Message boxes and traces go into dir so the parent can read them back after this process has
    // ended.
    ravlo::test::RecordIntoFolder(dir);
    ravlo::test::TestEngine engine;
    engine.SetGlobalString("later_path", dir + L"\\later.txt");
    // later.txt appears only if this hook runs, which the parent checks to show that no hook runs
    // after the error.
    ASSERT_TRUE(RunLua(engine, "function VELLSE_OnInstall() io.open(later_path, 'ab'):close() end").ok);
    if (ravlo::test::EnvironmentText(L"RAVLO_CHUNK_KIND") == L"resource") {
        engine.DoResLua(L"LUA", L"RUNTIME.LUAC");
    } else {
        const std::string chunk = "local record = io.open(os.getenv('RAVLO_CHILD_DIR') .. '\\\\chunk.txt', 'ab')\n"
                                  "record:write('chunk started\\n') record:close()\n"
                                  "error('stopped here')\n"
                                  "chunk_went_on = true\n";
        engine.RunScriptBuffer(chunk.data(), chunk.size(), "INSTSCRIPT.LUAC");
    }
    engine.CallHook("VELLSE_OnInstall");
    // Reaching this line means the error report did not end the process; after.txt tells the
    // parent so.
    ravlo::test::WriteFileText(dir + L"\\after.txt", "returned");
    FAIL() << "the chunk's error did not end the process";
}

}  // namespace
