// A script error in a hook: the report dialog with the call stack, then exit code 0.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/app/e2e/e2e_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace ravlo::test;

// The dialog's caption and closing request, compared exactly with what the report shows.
const std::wstring kCaption = L":-( 杯具，脚本执行时发生错误";
const std::wstring kRequest = L"请向我们反馈以上错误信息，以便我们改善产品质量！";

struct ErrorCase {
    const char* name;
    const wchar_t* kind;
    std::wstring firstLine;
    std::wstring raisedAt;  // the line of the hook's own level
};

class ErrorReport : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorReport, ShowsTheErrorWithTheCallStackAndEndsTheProcess) {
    ScratchDir dir(L"err");
    RunOptions options;
    options.exe = Installer(L"e2e_error.exe");
    options.arguments = L"/InstallSlience true";
    // RAVLO_FAIL_WITH picks what the hook raises; RAVLO_RECORD names the file a later hook would
    // create, so its absence shows that nothing ran after the error.
    options.environment = {{L"RAVLO_RECORD", dir / L"hooks.txt"}, {L"RAVLO_FAIL_WITH", GetParam().kind}};
    // The dialog is answered with OK, after which the process must end with code 0.
    options.answers = {IDOK};
    const ObservedRun run = RunObserved(options);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, kCaption);
    // Expected text: the error message, the call stack with the C error function on top, the
    // hook's own line, then the request.
    const std::wstring expected = GetParam().firstLine + L"\n" +
                                  L"      <call stack>\n"
                                  L"-> | unknown : line -1 [=[C] : line -1]\n"
                                  L"--  | error() : line -1 [=[C] : line -1]\n" +
                                  GetParam().raisedAt + L"\n" + kRequest;
    EXPECT_EQ(run.boxes[0].text, expected);
    EXPECT_FALSE(Exists(dir / L"hooks.txt")) << "no hook after the failed one may run";
}

// A table raised as the error has no text and shows as (null); a UTF-8 message must arrive
// unchanged as wide text.
const ErrorCase kErrors[] = {
    {"Message", L"boom", L"error_hooks.lua:6: boom", L"--  | unknown : line 6 [@error_hooks.lua : line 2]"},
    {"TableValue", L"table", L"(null)", L"--  | unknown : line 4 [@error_hooks.lua : line 2]"},
    {"Utf8Message", L"utf8", L"error_hooks.lua:5: 安装失败", L"--  | unknown : line 5 [@error_hooks.lua : line 2]"},
};

INSTANTIATE_TEST_SUITE_P(Table, ErrorReport, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
