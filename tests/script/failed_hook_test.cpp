// A hook that fails in a way Lua reports without running the error handler (memory exhausted, an
// error inside a __gc metamethod), and one that fails at the bottom of an endless recursion: each
// ends the run in exactly one error report, shown at once, and no later hook runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "script/script_engine.h"
#include "tests/support/child_run.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace ravlo::test;

struct FailedHookCase {
    const char* name;
    const char* hook;         // the body of VELLSE_OnInstall
    const wchar_t* firstLine;  // text the report's first line holds
};

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

class FailedHook : public ::testing::TestWithParam<FailedHookCase> {};

TEST_P(FailedHook, EndsInOneReportAndNoLaterHook) {
    ScratchDir dir(L"failed");
    const DWORD code = RunThisProgram(L"FailedHookChild.DISABLED_RunHooks", L"",
                                      {{L"RAVLO_CHILD_DIR", dir.Path()},
                                       {L"RAVLO_HOOK_BODY", std::wstring(GetParam().hook, GetParam().hook + std::strlen(GetParam().hook))}});
    EXPECT_EQ(code, 0u) << "the report ends the process with exit code 0";
    const std::vector<ShownBox> boxes = RecordedBoxes(dir.Path());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L":-( 杯具，脚本执行时发生错误");
    const std::vector<std::wstring> lines = SplitLines(boxes[0].text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0].find(GetParam().firstLine), std::wstring::npos) << ravlo::WideToUtf8(lines[0]);
    EXPECT_EQ(lines[1], L"      <call stack>");
    EXPECT_EQ(lines.back(), L"请向我们反馈以上错误信息，以便我们改善产品质量！");
    // At most 12 inner levels, one line for the skipped ones and 10 outer levels.
    EXPECT_LE(lines.size(), 3u + 23u);
    EXPECT_FALSE(Exists(dir / L"later.txt")) << "a later hook ran";
    EXPECT_FALSE(Exists(dir / L"after.txt")) << "the program went on after the report";
}

const FailedHookCase kFailedHooks[] = {
    {"OutOfMemory", "local s = string.rep('x', 1e9)", L"not enough memory"},
    {"ErrorInGcMetamethod", "setmetatable({}, {__gc = function() error('gc boom') end}) collectgarbage()",
     L"gc boom"},
    {"EndlessRecursion", "local function f() return 1 + f() end f()", L"stack overflow"},
};

INSTANTIATE_TEST_SUITE_P(Table, FailedHook, ::testing::ValuesIn(kFailedHooks),
                         [](const auto& info) { return std::string(info.param.name); });

// The deep stack is shown by its ends: the handler and the innermost levels, one line for the
// levels left out, and the outermost levels down to the hook.
TEST(FailedHookReport, DeepStackShowsItsEnds) {
    ScratchDir dir(L"failed");
    RunThisProgram(L"FailedHookChild.DISABLED_RunHooks", L"",
                   {{L"RAVLO_CHILD_DIR", dir.Path()}, {L"RAVLO_HOOK_BODY", L"local function f() return 1 + f() end f()"}});
    const std::vector<ShownBox> boxes = RecordedBoxes(dir.Path());
    ASSERT_EQ(boxes.size(), 1u);
    const std::vector<std::wstring> lines = SplitLines(boxes[0].text);
    ASSERT_EQ(lines.size(), 2u + 12u + 1u + 10u + 1u);
    EXPECT_EQ(lines[0], L"snippet:1: stack overflow");
    EXPECT_EQ(lines[2].rfind(L"-> | ", 0), 0u);
    const std::wstring inner = L"--  | f() : line 1 [=snippet : line 1]";
    for (size_t i = 3; i < 2 + 12; ++i) EXPECT_EQ(lines[i], inner) << "inner level " << i;
    EXPECT_EQ(lines[14].rfind(L"--  | ... ", 0), 0u);
    EXPECT_NE(lines[14].find(L" levels not shown ..."), std::wstring::npos);
    for (size_t i = 15; i < 15 + 9; ++i) EXPECT_EQ(lines[i], inner) << "outer level " << i;
    EXPECT_EQ(lines[24], L"--  | unknown : line 1 [=snippet : line 1]") << "the hook is the outermost level";
}

TEST(FailedHookChild, DISABLED_RunHooks) {
    const std::wstring dir = EnvironmentText(L"RAVLO_CHILD_DIR");
    ASSERT_FALSE(dir.empty());
    RecordIntoFolder(dir);
    TestEngine engine;
    engine.SetGlobalString("later_path", dir + L"\\later.txt");
    const std::string body = ravlo::WideToUtf8(EnvironmentText(L"RAVLO_HOOK_BODY"));
    ASSERT_TRUE(RunLua(engine, "function VELLSE_OnInstall() " + body + " end\n"
                               "function VELLSE_BeforeComplete() io.open(later_path, 'ab'):close() end").ok);
    engine.CallHook("VELLSE_OnInstall");
    engine.CallHook("VELLSE_BeforeComplete");
    WriteFileText(dir + L"\\after.txt", "returned");
    FAIL() << "the failed hook did not end the process";
}

}  // namespace
