// The install folder written with environment references: start-up, the tool-process step and the
// extraction all act on the one expanded folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "common/unique_handle.h"
#include "tests/app/e2e/e2e_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace ravlo::test;

ravlo::unique_handle StartSleeping(const std::wstring& exe) {
    std::wstring commandLine = L"\"" + exe + L"\" sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return ravlo::unique_handle();
    CloseHandle(pi.hThread);
    return ravlo::unique_handle(pi.hProcess);
}

TEST(InstallFolder, ReferencesAreExpandedOnceForEveryStep) {
    wchar_t programFiles[MAX_PATH] = L"";
    ASSERT_GT(GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH), 0u);
    const std::wstring written = L"%ProgramFiles%\\RavloE2E";
    const std::wstring folder = std::wstring(programFiles) + L"\\RavloE2E";

    // A tool of an earlier installation, running from the expanded folder.
    const std::wstring tool = folder + L"\\Tools\\Helper\\e2e_tool.exe";
    MakeDirs(folder + L"\\Tools\\Helper");
    ASSERT_TRUE(CopyFileW(BesideTestProgram(L"..\\fixture_app.exe").c_str(), tool.c_str(), FALSE));
    ravlo::unique_handle running = StartSleeping(tool);
    ASSERT_TRUE(running);

    ScratchDir dir(L"folder");
    const std::wstring record = dir / L"record.txt";
    RunOptions options;
    options.exe = Installer(L"e2e_install_folder.exe");
    options.arguments = L"/InstallSlience true";
    options.environment = {{L"RAVLO_RECORD", record}, {L"RAVLO_INSTALL_PATH", written}};
    const ObservedRun run = RunObserved(options);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty());

    // The tool step looked in the expanded folder.
    EXPECT_EQ(WaitForSingleObject(running.get(), 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(running.get(), &code);
    EXPECT_EQ(code, 10000u);
    if (code != 10000u) TerminateProcess(running.get(), 0);

    // The script was handed the expanded folder, and the payload went there.
    const std::vector<std::string> expected = {"InstallPath=" + ravlo::WideToUtf8(folder), "unpacked=true"};
    EXPECT_EQ(Lines(ReadFileText(record)), expected);
    EXPECT_TRUE(Exists(folder + L"\\hello.txt"));
    EXPECT_FALSE(Exists(dir / L"%ProgramFiles%"));
}

}  // namespace
