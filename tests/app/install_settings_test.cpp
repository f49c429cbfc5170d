/*
 * Tests of ReadInstallSettings, which turns the script's global_* values into an InstallSettings,
 * and of the engine lock. The folder table shows how each Lua type of global_install_path becomes
 * text and how environment references in it are expanded. The last test shows that reading a
 * global from another thread waits until a running hook ends.
 */
#include "app/install_settings.h"

#include <windows.h>

#include <lua.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/install_mgr.h"
#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"

namespace {

using ravlo::test::RunLua;
using ravlo::test::TestEngine;

struct FolderCase {
    const char* name;
    const char* luaValue;  // the global as the script writes it
    std::wstring expected;
};

class InstallFolderRule : public ::testing::TestWithParam<FolderCase> {};

TEST_P(InstallFolderRule, ExpandsReferencesWithoutCutting) {
    // These are set in this process before the engine runs, so the expansion in
    // ReadInstallSettings sees them; the 300-character value is longer than MAX_PATH.
    SetEnvironmentVariableW(L"RAVLO_SETTINGS_ROOT", L"C:\\Root Folder");
    SetEnvironmentVariableW(L"RAVLO_SETTINGS_LONG", std::wstring(300, L'L').c_str());
    TestEngine engine;
    ASSERT_TRUE(RunLua(engine, std::string("global_install_path = ") + GetParam().luaValue).ok);
    EXPECT_EQ(ReadInstallSettings(engine).installFolder, GetParam().expected);
}

// luaValue is C++ text holding Lua source, so "\\\\" becomes one backslash in the script's string.
// An unknown reference stays as written, a number becomes its text, and nil or a boolean gives an
// empty folder.
const FolderCase kFolders[] = {
    {"Plain", "'C:\\\\Apps\\\\Ravlo'", L"C:\\Apps\\Ravlo"},
    {"Reference", "'%RAVLO_SETTINGS_ROOT%\\\\Ravlo'", L"C:\\Root Folder\\Ravlo"},
    {"UnknownReferenceStays", "'%RAVLO_SETTINGS_NONE%\\\\Ravlo'", L"%RAVLO_SETTINGS_NONE%\\Ravlo"},
    {"LongExpansionIsNotCut", "'C:\\\\%RAVLO_SETTINGS_LONG%'", L"C:\\" + std::wstring(300, L'L')},
    {"Number", "171", L"171"},
    {"Missing", "nil", L""},
    {"Boolean", "true", L""},
};

INSTANTIATE_TEST_SUITE_P(Table, InstallFolderRule, ::testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstallSettings, ReadsEveryGlobal) {
    TestEngine engine;
    ASSERT_TRUE(RunLua(engine, R"(
        global_install_mutex_guid = 'Local\\Ravlo'
        global_app_id = 171.6
        global_main_app_name = 'Ravlo.exe'
        global_start_parameter = '/menu'
        global_startuseexplorer_level = 0      -- a number is true
        global_enable_ss_install = true
        global_ss_install = false
    )").ok);
    const InstallSettings settings = ReadInstallSettings(engine);
    EXPECT_EQ(settings.mutexName, L"Local\\Ravlo");
    // 171.6 is rounded to the nearest integer, 172.
    EXPECT_EQ(settings.appId, 172);
    EXPECT_EQ(settings.mainAppName, L"Ravlo.exe");
    EXPECT_EQ(settings.startParameters, L"/menu");
    // In Lua only nil and false are false, so 0 counts as true.
    EXPECT_TRUE(settings.startAtShellLevel);
    EXPECT_TRUE(settings.enableScriptSilent);
    EXPECT_FALSE(settings.scriptSilent);
}

// Another thread's read of a global waits for the running hook to end, and the lock cannot be
// taken without waiting meanwhile.
TEST(EngineLock, AReadFromAnotherThreadWaitsForTheRunningHook) {
    TestEngine engine;
    std::atomic<bool> entered{false};
    ravlo::test::RegisterSignal(engine, "signal_entered", entered);
    ASSERT_TRUE(RunLua(engine, R"(
        phase = 'before'
        function VELLSE_OnInstall()
            phase = 'inside'
            signal_entered()
            local t = os.clock()
            while os.clock() - t < 0.3 do end
            phase = 'after'
        end
        global_install_path = 'C:\\does-not-exist'
    )").ok);
    CInstallMgr manager(engine);
    std::thread worker([&] { manager.OnInstall(); });
    while (!entered) Sleep(1);
    // The lock is tried while the hook is inside its busy loop, so it must be taken; the read on
    // the next line then blocks until the hook has set phase to 'after'.
    const bool lockFree = static_cast<bool>(engine.TryLockState());
    const std::wstring seen = engine.GetGlobalString("phase");
    worker.join();
    EXPECT_FALSE(lockFree);
    EXPECT_EQ(seen, L"after");
    EXPECT_TRUE(static_cast<bool>(engine.TryLockState()));
}

}  // namespace
