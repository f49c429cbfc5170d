// The real installer under Wine: start-up, single instance and the choice of the road.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "tests/app/e2e/e2e_support.h"
#include "tests/support/daily_log.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace ravlo::test;

// Every hook the recording installer reaches in a silent run, in order; the second line is how
// BeforeInstall records the ss flag and the install folder, which is C:\ravlo-e2e when
// RAVLO_INSTALL_PATH is not given.
const std::vector<std::string> kSilentHooks = {"VELLSE_BeforeInit", "VELLSE_BeforeInstall ss=true InstallPath=C:\\ravlo-e2e",
                                               "VELLSE_OnInstall", "VELLSE_BeforeComplete", "VELLSE_AfterComplete"};
// A run that takes the windowed road records BeforeInit and nothing more before it ends.
const std::vector<std::string> kWindowedHooks = {"VELLSE_BeforeInit"};

// The two script fields reach the recording script as "0" or "1" through RAVLO_ENABLE_SS and
// RAVLO_SS; silent is the road the run must take.
struct ModeCase {
    const char* name;
    const wchar_t* arguments;
    const wchar_t* enableScriptSilent;  // global_enable_ss_install
    const wchar_t* scriptSilent;        // global_ss_install as set in VELLSE_BeforeInit
    bool silent;
};

class RunMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RunMode, IsDecidedAfterBeforeInit) {
    ScratchDir dir(L"mode");
    const std::wstring record = dir / L"hooks.txt";
    RunOptions options;
    options.exe = Installer(L"e2e_record.exe");
    options.arguments = GetParam().arguments;
    options.environment = {{L"RAVLO_RECORD", record},
                           {L"RAVLO_ENABLE_SS", GetParam().enableScriptSilent},
                           {L"RAVLO_SS", GetParam().scriptSilent}};
    const ObservedRun run = RunObserved(options);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    // Silent and windowed runs are told apart three ways: by the hooks recorded and by the two
    // traces, which appear only on the silent road.
    EXPECT_EQ(Lines(ReadFileText(record)), GetParam().silent ? kSilentHooks : kWindowedHooks);
    EXPECT_EQ(HasLine(run, L"qv start ss install!"), GetParam().silent);
    EXPECT_EQ(HasLine(run, L"qv global_ss_install==true ~!\r\n"), GetParam().silent);
    EXPECT_TRUE(run.boxes.empty());
}

// The option counts only when its value is exactly lower-case true, quoted or not, and then it
// wins even with both script fields at "0"; "TRUE" and "1" do not count. Without a counting option
// the run is silent only when both fields are "1", as in UpperCaseOptionWithScriptChoice, and
// ScriptChoiceOffWhenNotEnabled shows that global_ss_install alone is ignored.
const ModeCase kModes[] = {
    {"OptionTrueAlwaysSilent", L"/InstallSlience true", L"0", L"0", true},
    {"OptionTrueWithScriptChoice", L"/InstallSlience true", L"1", L"1", true},
    {"OptionUpperCaseIsNotTrue", L"/InstallSlience TRUE", L"0", L"0", false},
    {"OptionOneIsNotTrue", L"/InstallSlience 1", L"0", L"1", false},
    {"OptionQuotedTrue", L"/InstallSlience \"true\"", L"0", L"0", true},
    {"ScriptChoiceHonoured", L"", L"1", L"1", true},
    {"ScriptChoiceOffWhenNotEnabled", L"", L"0", L"1", false},
    {"EnabledButNotChosen", L"", L"1", L"0", false},
    {"UpperCaseOptionWithScriptChoice", L"/InstallSlience TRUE", L"1", L"1", true},
    {"NothingChosen", L"", L"0", L"0", false},
};

INSTANTIATE_TEST_SUITE_P(Table, RunMode, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// One row gives the app id and mutex name the script is handed, and the name the test itself holds
// before the installer starts. It also gives the command line, whether the installer goes past the
// instance check, and if so whether it runs silently.
struct InstanceCase {
    const char* name;
    const wchar_t* appId;
    const wchar_t* configuredName;  // empty: the default name
    const wchar_t* heldName;        // the mutex another instance holds
    const wchar_t* arguments;
    bool proceeds;
    bool silent;
};

class SingleInstance : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(SingleInstance, SecondInstanceEndsUnlessSilentOptionGiven) {
    const InstanceCase& c = GetParam();
    // The test holds this mutex for the whole run, as a running instance would; if heldName
    // differs from the name the installer builds, the installer does not see it.
    ravlo::unique_handle held(CreateMutexW(nullptr, FALSE, c.heldName));
    ASSERT_TRUE(held);
    ScratchDir dir(L"inst");
    const std::wstring record = dir / L"hooks.txt";
    RunOptions options;
    options.exe = Installer(L"e2e_record.exe");
    options.arguments = c.arguments;
    // RAVLO_SS is "0" so the script never picks silent; only the option can.
    options.environment = {{L"RAVLO_RECORD", record}, {L"RAVLO_APP_ID", c.appId}, {L"RAVLO_SS", L"0"}};
    // An empty configuredName leaves RAVLO_MUTEX unset, so the installer builds the default name.
    if (*c.configuredName) options.environment.push_back({L"RAVLO_MUTEX", c.configuredName});
    const ObservedRun run = RunObserved(options);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    // This trace appears exactly when the installer ends as a second instance.
    EXPECT_EQ(HasLine(run, L"qv CreateAppInstance return true"), !c.proceeds);
    std::vector<std::string> expected;
    // A second instance ends before any hook runs, so the expected list stays empty.
    if (c.proceeds) expected = c.silent ? kSilentHooks : kWindowedHooks;
    EXPECT_EQ(Lines(ReadFileText(record)), expected);
}

#define DEFAULT_NAME L"Global\\{A043B702-166A-4FB8-9733-E2BC4713F36F}"
// The default name gets the app id appended: 171 gives DEFAULT_NAME followed by 171, while app id
// 0 adds nothing. OtherNameDoesNotCount holds the bare name while the installer asks for the one
// ending in 171, so the installer proceeds. Any /InstallSlience, even bare or "TRUE", passes the
// check, but only "true" makes the run silent.
const InstanceCase kInstances[] = {
    {"DefaultNameWithAppId", L"171", L"", DEFAULT_NAME L"171", L"", false, false},
    {"DefaultNameWithoutAppId", L"0", L"", DEFAULT_NAME, L"", false, false},
    {"ConfiguredNameUnchanged", L"171", L"Local\\RavloE2E", L"Local\\RavloE2E", L"", false, false},
    {"OtherNameDoesNotCount", L"171", L"", DEFAULT_NAME, L"", true, false},
    {"SilentOptionProceeds", L"171", L"", DEFAULT_NAME L"171", L"/InstallSlience true", true, true},
    {"AnySilentValueProceeds", L"171", L"", DEFAULT_NAME L"171", L"/InstallSlience TRUE", true, false},
    {"BareSilentOptionProceeds", L"171", L"", DEFAULT_NAME L"171", L"/InstallSlience", true, false},
};

INSTANTIATE_TEST_SUITE_P(Table, SingleInstance, ::testing::ValuesIn(kInstances),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, TracesTheMutexNameAndWritesTheDailyLog) {
    ScratchDir dir(L"start");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring undated = std::wstring(temp) + L"Install.log";
    WriteFileText(undated, "left over");

    RunOptions options;
    options.exe = Installer(L"e2e_record.exe");
    options.arguments = L"/InstallSlience true";
    options.environment = {{L"RAVLO_RECORD", dir / L"hooks.txt"}};
    // dates brackets the run: it is built just before the run, closed just after it, and then
    // handed to ReadDailyLogs.
    DatesAround dates;
    const ObservedRun run = RunObserved(options);
    dates.Close();
    EXPECT_EQ(run.exitCode, 0u);
    // The traced name ends in 171 although this test sets no RAVLO_APP_ID; the spaces around it
    // are part of the exact trace line.
    EXPECT_TRUE(HasLine(run, L"qv  szObjectName = " DEFAULT_NAME L"171 "));
    EXPECT_FALSE(Exists(undated)) << "the undated log is deleted at start";

    std::wstring folder = temp;
    // GetTempPathW returns the folder with a trailing backslash, which is dropped before the
    // folder is passed on.
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    const std::string log = ReadDailyLogs(folder, L"Install", dates);
    EXPECT_NE(log.find("] log:before init"), std::string::npos) << log;

    // The undated path is scheduled for deletion at the next restart.
    ravlo::unique_hkey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                            key.put()),
              ERROR_SUCCESS);
    wchar_t pending[8192] = L"";
    // One wchar_t of the zero-filled buffer is kept out of the read, so the multi-string always
    // ends in a zero the loop can stop at.
    DWORD bytes = sizeof pending - sizeof(wchar_t);
    ASSERT_EQ(RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(pending), &bytes),
              ERROR_SUCCESS);
    bool found = false;
    for (const wchar_t* p = pending; *p; p += wcslen(p) + 1) {
        if (_wcsicmp(p, (L"\\??\\" + undated).c_str()) == 0) found = true;
    }
    EXPECT_TRUE(found);
}

// Install.log is made a hard link to a file of the test; the installer must remove the link while
// the linked file keeps its text.
TEST(Startup, UndatedLogThatIsALinkIsRemovedWithoutTouchingItsTarget) {
    ScratchDir dir(L"start");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring undated = std::wstring(temp) + L"Install.log";
    const std::wstring victim = dir / L"victim.txt";
    WriteFileText(victim, "precious");
    // CreateHardLinkW fails when the new name already exists, so any earlier Install.log is
    // deleted first.
    DeleteFileW(undated.c_str());
    ASSERT_TRUE(CreateHardLinkW(undated.c_str(), victim.c_str(), nullptr));

    RunOptions options;
    options.exe = Installer(L"e2e_record.exe");
    options.arguments = L"/InstallSlience true";
    const ObservedRun run = RunObserved(options);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(Exists(undated));
    EXPECT_EQ(ReadFileText(victim), "precious");
}

// An installer whose embedded script or configuration is corrupt, and the trace that names the
// resource that did not run.
struct BrokenCase {
    const char* name;
    const wchar_t* installer;
    const wchar_t* trace;
};

class BrokenScript : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenScript, EndsQuietlyBeforeAnyMutexOrWindow) {
    ScratchDir dir(L"broken");
    RunOptions options;
    options.exe = Installer(GetParam().installer);
    options.environment = {{L"RAVLO_RECORD", dir / L"hooks.txt"}};
    const ObservedRun run = RunObserved(options);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(HasLine(run, GetParam().trace));
    EXPECT_TRUE(HasLine(run, L"qv luaL_loadbuffer failed!\r\n"));
    EXPECT_FALSE(HasLineContaining(run, L"szObjectName")) << "no mutex may be created";
    EXPECT_TRUE(run.boxes.empty());
    // No hooks file means no hook ran; together with no szObjectName trace and no boxes, this
    // shows the run ended before the mutex and any window.
    EXPECT_FALSE(Exists(dir / L"hooks.txt"));
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenScript,
                         ::testing::Values(BrokenCase{"InstallScript", L"e2e_corrupt_script.exe",
                                                      L"qv DoResLua failed, INSTSCRIPT.LUAC"},
                                           BrokenCase{"Configuration", L"e2e_corrupt_config.exe",
                                                      L"qv DoResLua failed, GLOBAL_VAR.LUAC"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
