// The real installer on odd machines: a temporary folder too long for the log's buffers, and an
// installer started from one of the tool folders it ends before installing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "tests/app/e2e/e2e_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace ravlo::test;

const std::vector<std::string> kAllHooks = {"VELLSE_BeforeInit", "VELLSE_BeforeInstall ss=true InstallPath=C:\\ravlo-e2e",
                                            "VELLSE_OnInstall", "VELLSE_BeforeComplete", "VELLSE_AfterComplete"};

// With no room for "<temp>\Install_YYYY-MM-DD.log" in a MAX_PATH buffer, nothing is deleted or
// written in the current folder or at the root of its drive, and the installation still runs.
TEST(OddMachine, TemporaryFolderTooLongForTheLog) {
    ScratchDir dir(L"longtemp");
    const std::wstring current = dir / L"current";
    MakeDirs(current);
    for (const std::wstring& name : {L"Install.log", L"Install_2001-01-01.log"}) WriteFileText(current + L"\\" + name, "keep");
    const std::wstring rootLog = L"C:\\Install_2001-01-02.log";
    WriteFileText(rootLog, "keep");

    for (const size_t length : {240u, 259u, 300u}) {
        SCOPED_TRACE(length);
        const std::wstring record = dir / (L"hooks" + std::to_wstring(length) + L".txt");
        std::wstring temp = dir.Path() + L"\\";
        temp += std::wstring(length - temp.size(), L't');
        RunOptions options;
        options.exe = Installer(L"e2e_record.exe");
        options.arguments = L"/InstallSlience true";
        options.workingDir = current;
        options.environment = {{L"RAVLO_RECORD", record}, {L"TMP", temp}, {L"TEMP", temp}};
        const ObservedRun run = RunObserved(options);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(Lines(ReadFileText(record)), kAllHooks);
        EXPECT_TRUE(HasLineContaining(run, L"is too long for the install log: no log is written"));
        EXPECT_EQ(ReadFileText(current + L"\\Install.log"), "keep");
        EXPECT_EQ(ReadFileText(current + L"\\Install_2001-01-01.log"), "keep");
        EXPECT_EQ(ReadFileText(rootLog), "keep");
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((current + L"\\Install_2*.log").c_str(), &found);
        const bool wroteHere = search != INVALID_HANDLE_VALUE && std::wstring(found.cFileName) != L"Install_2001-01-01.log";
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
        EXPECT_FALSE(wroteHere) << "a log was written in the current folder";
    }
    DeleteFileW(rootLog.c_str());
}

// The installer copied into <install>\Tools\Self\ and started from there ends the tools of that
// folder before installing, but not itself.
TEST(OddMachine, InstallerStartedFromAToolFolderDoesNotEndItself) {
    ScratchDir dir(L"selftool");
    const std::wstring install = dir / L"install";
    const std::wstring copy = install + L"\\Tools\\Self\\e2e_self.exe";
    MakeDirs(install + L"\\Tools\\Self");
    ASSERT_TRUE(CopyFileW(Installer(L"e2e_record.exe").c_str(), copy.c_str(), FALSE));
    const std::wstring record = dir / L"hooks.txt";
    RunOptions options;
    options.exe = copy;
    options.arguments = L"/InstallSlience true";
    options.environment = {{L"RAVLO_RECORD", record}, {L"RAVLO_INSTALL_PATH", install}};
    const ObservedRun run = RunObserved(options);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u) << "10000 is the code the tool step ends tools with";
    std::vector<std::string> expected = kAllHooks;
    expected[1] = "VELLSE_BeforeInstall ss=true InstallPath=" + ravlo::WideToUtf8(install);
    EXPECT_EQ(Lines(ReadFileText(record)), expected);
}

}  // namespace
