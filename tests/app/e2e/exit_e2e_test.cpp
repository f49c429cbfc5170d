// os.exit from a hook of the real installer: the exit code is the script's, and when the script
// asks for the state to be closed first it is closed exactly once (its finalizers run once and
// the engine does not close it again when the process ends).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/e2e/e2e_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace ravlo::test;

struct ExitCase {
    const char* name;
    const wchar_t* code;
    const wchar_t* close;
    DWORD exitCode;
};

class ScriptExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ScriptExit, EndsWithTheCodeAndClosesTheStateOnce) {
    ScratchDir dir(L"exit");
    const std::wstring record = dir / L"record.txt";
    RunOptions options;
    options.exe = Installer(L"e2e_exit_closing.exe");
    options.environment = {{L"RAVLO_RECORD", record},
                           {L"RAVLO_EXIT_CODE", GetParam().code},
                           {L"RAVLO_EXIT_CLOSE", GetParam().close},
                           // Freed heap blocks are filled and checked, so a second close of the
                           // freed state cannot go unnoticed.
                           {L"WINEDEBUG", L"warn+heap"}};
    const ObservedRun run = RunObserved(options);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.unhandledException, 0u);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    // Closed once: by os.exit itself, or by the engine when the process ends.
    EXPECT_EQ(Lines(ReadFileText(record)), std::vector<std::string>{"closed"});
    EXPECT_TRUE(run.boxes.empty());
}

const ExitCase kExits[] = {
    {"CloseFirst", L"3", L"1", 3},
    {"NoClose", L"4", L"0", 4},
};

INSTANTIATE_TEST_SUITE_P(Table, ScriptExit, ::testing::ValuesIn(kExits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
