// Cases that need a prepared machine: drive letters made from outside (drives_suite.sh) or a
// simulated restart (reboot_suite.sh). They are disabled in the ordinary run; the suites run them.
#include <shlwapi.h>

#include <gtest/gtest.h>

#include "common/text.h"
#include "tests/hostlib/host_test.h"
#include "tests/support/trace_capture.h"

namespace ravlo::test {
namespace {

std::wstring FixedDriveLetters() {
    std::wstring letters;
    const DWORD mask = GetLogicalDrives();
    for (int bit = 0; bit < 26; ++bit) {
        const wchar_t root[] = {static_cast<wchar_t>(L'A' + bit), L':', L'\\', L'\0'};
        if ((mask & (1UL << bit)) && GetDriveTypeW(root) == DRIVE_FIXED) letters += root[0];
    }
    return letters;
}

std::wstring ProgramsFolder() {
    wchar_t programs[MAX_PATH];
    ExpandEnvironmentStringsW(L"%ProgramFiles%\\", programs, MAX_PATH);
    return programs;
}

std::wstring InstallPath(VellScriptEngine& engine) {
    const SnippetResult result = RunLua(engine, "return Lua_GetDriverInstallPath()");
    EXPECT_TRUE(result.ok) << result.error;
    return Utf8ToWide(result.value.c_str());
}

TEST(Drives, DISABLED_OneFixedDriveKeepsTheProgramsFolder) {
    ASSERT_EQ(FixedDriveLetters(), L"C") << "the suite leaves C: as the only fixed drive";
    ravlo::test::TestEngine engine;
    EXPECT_EQ(InstallPath(engine), ProgramsFolder());
}

// D: and E: are further fixed drives; the first of them that holds the programs folder wins.
TEST(Drives, DISABLED_FurtherFixedDriveWithTheProgramsFolderWins) {
    ASSERT_EQ(FixedDriveLetters(), L"CDE");
    ravlo::test::TestEngine engine;
    const std::wstring programs = ProgramsFolder();
    ASSERT_EQ(programs.rfind(L"C:\\", 0), 0u);
    EXPECT_EQ(InstallPath(engine), programs) << "no other drive has the folder yet";
    MakeDirs(L"E:" + programs.substr(2));
    EXPECT_EQ(InstallPath(engine), L"E:" + programs.substr(2));
    MakeDirs(L"D:" + programs.substr(2));
    EXPECT_EQ(InstallPath(engine), L"D:" + programs.substr(2)) << "letter order decides";
}

// D: lies on another file system than C:.
TEST(Drives, DISABLED_RenameNeverCrossesVolumesButMoveDoes) {
    MakeDirs(L"C:\\ravlo-cross");
    WriteFileText(L"C:\\ravlo-cross\\a.txt", "a");
    WriteFileText(L"C:\\ravlo-cross\\b.txt", "b");
    ravlo::test::TestEngine engine;
    const SnippetResult result =
        RunLua(engine,
               "return tostring(Lua_RenameFile('C:\\\\ravlo-cross\\\\a.txt', 'D:\\\\a.txt')) .. ' ' .."
               "  tostring(Lua_MoveFile('C:\\\\ravlo-cross\\\\b.txt', 'D:\\\\b.txt'))");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, "false true");
    EXPECT_EQ(ReadFileText(L"C:\\ravlo-cross\\a.txt"), "a");
    EXPECT_FALSE(Exists(L"D:\\a.txt"));
    EXPECT_FALSE(Exists(L"C:\\ravlo-cross\\b.txt"));
    EXPECT_EQ(ReadFileText(L"D:\\b.txt"), "b");
}

// E: is a scratch drive: a deletion that wrongly went ahead would only empty it.
TEST(Drives, DISABLED_VolumeRootsAreNeverDeleted) {
    MakeDirs(L"E:\\sub");
    WriteFileText(L"E:\\keep.txt", "keep");
    WriteFileText(L"E:\\sub\\deep.txt", "deep");
    // "\\" and "/" name the root of the current drive, which must be the scratch drive.
    ASSERT_TRUE(SetCurrentDirectoryW(L"E:\\sub"));
    TraceCapture trace;
    MessageBoxCapture boxes;
    ravlo::test::TestEngine engine;
    struct Row {
        const char* call;
        const char* result;
    };
    for (const Row& row : {Row{"Lua_DeleteFile('E:\\\\')", "false"}, Row{"Lua_DeleteFileEx('E:')", "false"},
                           Row{"Lua_DelFileRecursive('E:\\\\')", "nil"}, Row{"Lua_DelFileRecursiveEx('E:/')", "nil"},
                           Row{"Lua_DelFileRecursive('E:\\\\sub\\\\..')", "nil"},
                           Row{"Lua_DelFileRecursive('\\\\')", "nil"}, Row{"Lua_DeleteFile('/')", "false"}}) {
        SCOPED_TRACE(row.call);
        trace.Clear();
        const SnippetResult result = RunLua(engine, std::string("return ") + row.call);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.value, row.result);
        EXPECT_EQ(ReadFileText(L"E:\\keep.txt"), "keep");
        EXPECT_EQ(ReadFileText(L"E:\\sub\\deep.txt"), "deep");
        EXPECT_TRUE(trace.Contains(L"is a volume root, not deleted!"));
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    SetCurrentDirectoryW(L"C:\\");
}

// Registers the items for deletion at the next start; the suite restarts and looks.
TEST(Reboot, DISABLED_ScheduleDeletion) {
    wchar_t dir[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"RAVLO_REBOOT_DIR", dir, MAX_PATH), 0u);
    ScopedEnvironment variable(L"RAVLO_REBOOT", dir);
    ravlo::test::TestEngine engine;
    const SnippetResult result =
        RunLua(engine,
               "return tostring(Lua_DeleteFileAfterReboot('%RAVLO_REBOOT%\\\\victim.txt')) .. ' ' .."
               "  tostring(Lua_DeleteFileAfterReboot('%RAVLO_REBOOT%\\\\emptydir'))");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, "true true");
    EXPECT_TRUE(Exists(std::wstring(dir) + L"\\victim.txt")) << "nothing goes before the restart";
    EXPECT_TRUE(Exists(std::wstring(dir) + L"\\emptydir"));
}

}  // namespace
}  // namespace ravlo::test
