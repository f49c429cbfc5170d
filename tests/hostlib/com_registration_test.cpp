// Registration of COM servers in process and through regsvr32, and of .NET assemblies through a
// stand-in for the .NET 4 registration tool.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "common/paths.h"
#include "common/platform.h"
#include "common/system_code.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "hostlib/com_registration.h"
#include "tests/hostlib/fixtures/shell_fixtures.h"
#include "tests/hostlib/host_test.h"
#include "tests/support/child_run.h"
#include "tests/support/trace_capture.h"

namespace ravlo::test {
namespace {

class ComRegistration : public HostTest {
protected:
    // Forgetting the server here and in the destructor means a registration left by another test
    // or an earlier run cannot satisfy ComServerValue, and nothing this test registers reaches the
    // next one.
    ComRegistration() { ForgetComServer(); }
    ~ComRegistration() override { ForgetComServer(); }

    // A copy of a COM server variant at `relative` under the scratch folder.
    std::wstring PlaceServer(const wchar_t* variant, const std::wstring& relative) {
        const std::wstring path = Path(relative);
        CopyFixture(ComServer(variant), path);
        return path;
    }
    // Builds a snippet such as return Lua_RegSvr32(<quoted path>, true) and gives back the
    // engine's result as text, so callers compare against "true" and "false".
    std::string RegSvr32(const std::wstring& path, bool registering) {
        return Value("return Lua_RegSvr32(" + Quote(path) + (registering ? ", true)" : ", false)"));
    }

    // A fixture member, so it captures trace lines for the whole test body, including the
    // constructor's work.
    TraceCapture trace_;
};

// ---- Lua_RegSvr32 --------------------------------------------------------------------------------

TEST_F(ComRegistration, RegSvr32CallsTheEntryPointsInProcess) {
    // The folder name holds a blank, so the path must reach the registration intact.
    const std::wstring server = PlaceServer(L"server", L"com dir\\com server.dll");
    const std::wstring noUnregister = PlaceServer(L"no_unregister", L"com dir\\no unregister.dll");
    const std::wstring failing = PlaceServer(L"failing", L"com dir\\failing.dll");
    // Rows run in order and each depends on the state the earlier ones leave. After row 3, Variant
    // is no_unregister. Row 4 returns false and leaves that value, because that DLL has no
    // unregister export. Row 5 then unregisters through server and clears it, so row 6 starts with
    // nothing registered and a failing registration must leave it that way.
    struct Step {
        const char* name;
        // A reference to the locals above, which outlive the loop.
        const std::wstring& dll;
        bool registering;
        const char* result;
        const wchar_t* variantAfter;  // the registered server afterwards, "<none>" for none
    } const steps[] = {
        {"register", server, true, "true", L"server"},
        {"unregister", server, false, "true", L"<none>"},
        {"register without an unregister export", noUnregister, true, "true", L"no_unregister"},
        {"unregister without the export", noUnregister, false, "false", L"no_unregister"},
        {"unregister again", server, false, "true", L"<none>"},
        {"a failure code", failing, true, "false", L"<none>"},
    };
    for (const Step& step : steps) {
        // Each failure below is labelled with the step's name.
        SCOPED_TRACE(step.name);
        EXPECT_EQ(RegSvr32(step.dll, step.registering), step.result);
        EXPECT_EQ(ComServerValue(L"Variant"), step.variantAfter);
    }
    // A failed load traces text starting with LoadLibrary, as the not-a-DLL test shows, so none of
    // the six calls may produce it.
    EXPECT_FALSE(trace_.Contains(L"LoadLibrary"));
}

TEST_F(ComRegistration, RegSvr32OnAMissingDllFailsWithTheTrace) {
    const std::wstring missing = Path(L"missing\\com_server.dll");
    EXPECT_EQ(RegSvr32(missing, true), "false");
    // The trace names the function and the full path that was checked.
    EXPECT_TRUE(trace_.Contains(L"Fun:Lua_RegSvr32, Description:" + missing + L" it's not exists!"));
}

TEST_F(ComRegistration, RegSvr32ThatCannotLoadTheDllFailsWithTheTrace) {
    const std::wstring notADll = Path(L"not a dll.dll");
    // Only the first two bytes look like an image, so the file exists but cannot be loaded.
    WriteFileText(notADll, "MZ but nothing else");
    EXPECT_EQ(RegSvr32(notADll, true), "false");
    EXPECT_TRUE(trace_.Contains(L"Fun:Lua_RegSvr32, Description: LoadLibrary " + notADll + L" Failed!"));
    // A second trace line with the error detail must follow the load failure.
    EXPECT_TRUE(trace_.Contains(L"qv err:"));
}

// Fault mended: a DLL named without a folder was loaded from beside the installer or from the
// current folder (both hold com_server.dll here); it comes from the system folder only.
TEST_F(ComRegistration, RegSvr32TakesABareNameFromTheSystemFolderOnly) {
    // The copy sits in the current folder. The bare name is still resolved to
    // SystemFolder()\com_server.dll, which is absent, so nothing is loaded or registered.
    PlaceServer(L"server", L"com_server.dll");  // the scratch folder is the current folder
    EXPECT_EQ(RegSvr32(L"com_server.dll", true), "false");
    EXPECT_FALSE(ComServerRegistered());
    EXPECT_TRUE(trace_.Contains(L"Fun:Lua_RegSvr32, Description:" + SystemFolder() + L"\\com_server.dll it's not exists!"));
}

// A DLL named with its folder finds the libraries it imports in that folder (neither beside the
// installer nor in the current folder here).
TEST_F(ComRegistration, RegSvr32FindsTheDllsOwnLibrariesBesideIt) {
    const std::wstring dependent = Path(L"pair\\com dependent.dll");
    // The helper keeps its own file name beside the renamed dependent DLL. The expected true
    // therefore means it was found in the pair folder.
    CopyFixture(BesideTestProgram(L"com_pair\\com_dependent.dll"), dependent);
    CopyFixture(BesideTestProgram(L"com_pair\\com_helper.dll"), Path(L"pair\\com_helper.dll"));
    EXPECT_EQ(RegSvr32(dependent, true), "true");
    // This Variant is written only by the dependent DLL's registration entry, so it proves that
    // entry ran.
    EXPECT_EQ(ComServerValue(L"Variant"), L"dependent");
}

// Fault mended: a registration entry that crashed ended the installer. The crash happens in a
// child run of this program, which must live on, report false and register another DLL after it.
TEST(RegSvr32Crash, AnEntryPointThatCrashesGivesFalseAndTheInstallerLivesOn) {
    // A plain test without the fixture: it owns its scratch folder and must forget the server
    // itself, before and after.
    ScratchDir dir{L"crash"};
    const std::wstring crashing = dir / L"crash.dll";
    const std::wstring server = dir / L"server.dll";
    CopyFixture(ComServer(L"crash"), crashing);
    CopyFixture(ComServer(L"server"), server);
    ForgetComServer();
    // Runs only the disabled child test in a new process and passes the three paths through its
    // environment. The result is the child's exit code, and 0 means the child survived the crash.
    const DWORD code = RunThisProgram(L"RegSvr32Crash.DISABLED_Child", L"",
                                      {{L"RAVLO_CRASH_FOLDER", dir.Path()}, {L"RAVLO_CRASH_DLL", crashing},
                                       {L"RAVLO_SERVER_DLL", server}});
    EXPECT_EQ(code, 0u) << "the child ended with 0x" << std::hex << code;
    // The child writes both results on one line: the crashing call gave false, and the next
    // registration in the same process gave true.
    EXPECT_EQ(ReadFileText(dir / L"results.txt"), "false true");
    bool traced = false;
    // The child records its traces into the folder, so the parent scans those lines after it
    // exits.
    for (const std::wstring& line : RecordedTraces(dir.Path()))
        traced = traced || line.find(L"DllRegisterServer of " + crashing + L" ended with exception 0xC0000005") !=
                               std::wstring::npos;
    EXPECT_TRUE(traced);
    // The server key's default value holding server.dll's path shows that the registration after
    // the crash took effect.
    EXPECT_EQ(ComServerValue(nullptr), server);
    ForgetComServer();
}

// Runs only when the parent starts it by name. It reads every path from the environment and
// reports only through files in that folder.
TEST(RegSvr32Crash, DISABLED_Child) {
    const std::wstring folder = EnvironmentText(L"RAVLO_CRASH_FOLDER");
    RecordIntoFolder(folder);
    TestEngine engine;
    const SnippetResult result = RunLua(
        engine, "local crashed = Lua_RegSvr32(" + Quote(EnvironmentText(L"RAVLO_CRASH_DLL")) + ", true)\n" +
                    "local after = Lua_RegSvr32(" + Quote(EnvironmentText(L"RAVLO_SERVER_DLL")) + ", true)\n" +
                    "return tostring(crashed) .. ' ' .. tostring(after)");
    // On a Lua error the error text is written instead, so the parent's comparison shows it rather
    // than losing it.
    WriteFileText(folder + L"\\results.txt", result.ok ? result.value : result.error);
}

// ---- Lua_RegistDll -------------------------------------------------------------------------------

TEST_F(ComRegistration, RegistDllStartsRegsvr32WithTheQuotedPathAndTheSwitches) {
    const std::wstring server = PlaceServer(L"server", L"with blank\\com server.dll");
    // The call returns before the registration finishes, so the key is polled until the server's
    // path appears.
    EXPECT_EQ(Value("return Lua_RegistDll(" + Quote(server) + ", '/s', false)"), "true");
    EXPECT_TRUE(WaitUntil([&] { return ComServerValue(nullptr) == server; }));
    // Unregisters the same DLL with no third argument, then polls until the key is gone.
    EXPECT_EQ(Value("return Lua_RegistDll(" + Quote(server) + ", '/u /s')"), "true");
    EXPECT_TRUE(WaitUntil([&] { return !ComServerRegistered(); }));
}

TEST_F(ComRegistration, RegistDllOnAMissingDllFailsWithTheTrace) {
    const std::wstring missing = Path(L"missing.dll");
    // A missing file fails before anything is started, and the trace names the path.
    EXPECT_EQ(Value("return Lua_RegistDll(" + Quote(missing) + ", '/s')"), "false");
    EXPECT_TRUE(trace_.Contains(L"Fun:Lua_RegistDll, Description:" + missing + L" it's not exists!"));
}

TEST_F(ComRegistration, RegistDllRegistersA64BitDllOn64BitWindows) {
    // Skipped unless the environment says the run is under WOW64; the assertion then checks that
    // this agrees with the platform.
    if (EnvironmentText(L"RAVLO_EXPECT_WOW64") != L"1") GTEST_SKIP() << "a 64-bit DLL needs 64-bit Windows";
    ASSERT_TRUE(RunsUnderWow64());
    const std::wstring server = Path(L"x64\\com server64.dll");
    CopyFixture(BesideTestProgram(L"com_server64.dll"), server);
    EXPECT_EQ(Value("return Lua_RegistDll(" + Quote(server) + ", '/s')"), "true");
    EXPECT_TRUE(WaitUntil([&] { return ComServerValue(L"Variant") == L"server64"; }));
    EXPECT_EQ(ComServerValue(nullptr), server);
}

// Fault mended: the command line went through the ANSI code page.
TEST(ComUnicode, RegistDllRegistersADllInAFolderTheCodePageCannotName) {
    ScratchDir dir{L"unicode"};
    const std::wstring server = dir / (std::wstring(UnicodeFolderName()) + L"\\com server.dll");
    // If the ANSI code page could spell the path, the test could not tell the two conversions
    // apart, so it stops.
    ASSERT_TRUE(AnsiCannotHold(server)) << "code page " << GetACP() << " holds the name: the case proves nothing";
    CopyFixture(ComServer(L"server"), server);
    ForgetComServer();
    TestEngine engine;
    // No fixture here, so a local engine runs the snippet.
    EXPECT_EQ(RunLua(engine, "return Lua_RegistDll(" + Quote(server) + ", '/s')").value, "true");
    EXPECT_TRUE(WaitUntil([&] { return ComServerValue(nullptr) == server; }));
    ForgetComServer();
}

// ---- .NET registration ---------------------------------------------------------------------------

constexpr wchar_t kDotNetKey[] = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";

// Stand-in registration tools (copies of the recording probe) in the .NET 4 folders, and the
// "Release" value; all removed again when the test ends.
class DotNetRegistration : public HostTest {
protected:
    // Both tool paths are expanded from WINDIR. Clean removes whatever an earlier run left behind.
    // The assembly file only has to exist, since a missing one is refused before any tool starts.
    DotNetRegistration()
        : tool32_(ExpandEnvironment(L"%WINDIR%\\Microsoft.NET\\Framework\\v4.0.30319\\regasm.exe")),
          tool64_(ExpandEnvironment(L"%WINDIR%\\Microsoft.NET\\Framework64\\v4.0.30319\\regasm.exe")) {
        Clean();
        assembly_ = Path(L"my app\\DoriduruvOrivoZuv.dll");
        MakeDirs(Path(L"my app"));
        WriteFileText(assembly_, "assembly");
    }
    ~DotNetRegistration() override { Clean(); }

    // Deletes each tool, the .ran file beside it and the Release value. Failures on absent files
    // are ignored, so this works on an untouched machine too.
    void Clean() {
        for (const std::wstring& tool : {tool32_, tool64_}) {
            DeleteFileW(tool.c_str());
            DeleteFileW((tool + L".ran").c_str());
        }
        SetRelease(std::nullopt);
    }
    // Creates the key when it is absent and then writes a DWORD or deletes the value. The ASSERT
    // returns from this void function when the key cannot be opened for writing.
    static void SetRelease(std::optional<DWORD> release) {
        unique_hkey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDotNetKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        if (release) {
            // &*release addresses the DWORD held in the optional, written as 4 bytes.
            RegSetValueExW(key.get(), L"Release", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*release), sizeof(DWORD));
        } else {
            RegDeleteValueW(key.get(), L"Release");
        }
    }
    void Place(const std::wstring& tool) { CopyFixture(ProbeProgram(), tool); }
    // For example, tool C:\W\regasm.exe and assembly D:\s\my app\DoriduruvOrivoZuv.dll with
    // /codebase give "C:\W\regasm.exe" "D:\s\my app\DoriduruvOrivoZuv.dll" /codebase followed by a
    // newline. Both paths are quoted, and the option follows one blank.
    std::wstring Expected(const std::wstring& tool, const wchar_t* option) const {
        return L"\"" + tool + L"\" \"" + assembly_ + L"\" " + option + L"\n";
    }

    std::wstring tool32_, tool64_, assembly_;
    TraceCapture trace_;
};

TEST_F(DotNetRegistration, TheToolOfTheSystemsWidthRunsWithTheExactCommandLine) {
    const bool wow64 = RunsUnderWow64();
    // Pins the platform width to what the runner expects, since the table's choice of tool depends
    // on it.
    ASSERT_EQ(wow64, EnvironmentText(L"RAVLO_EXPECT_WOW64") == L"1");
    SetRelease(528040);
    // Under WOW64 the 64-bit tool is preferred when present. Otherwise only the 32-bit tool
    // counts. So "64-bit only" on 32-bit Windows runs nothing: FindRegAsmPath gives "", the call
    // gives false, and the trace says failed.
    struct Case {
        const char* name;
        bool place32, place64;
        const std::wstring* runs;  // the tool expected to run, null for none
    } const cases[] = {
        {"both", true, true, wow64 ? &tool64_ : &tool32_},
        {"32-bit only", true, false, &tool32_},
        {"64-bit only", false, true, wow64 ? &tool64_ : nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have placed tools or left records, so both are removed first.
        for (const std::wstring& tool : {tool32_, tool64_}) {
            DeleteFileW(tool.c_str());
            DeleteFileW((tool + L".ran").c_str());
        }
        if (c.place32) Place(tool32_);
        if (c.place64) Place(tool64_);
        EXPECT_EQ(FindRegAsmPath(), c.runs ? *c.runs : L"");
        // Cleared so that the trace check sees only this case's lines.
        trace_.Clear();
        EXPECT_EQ(Value("return Lua_RegisterDoriduruvOrivoZuv(" + Quote(assembly_) + ")"), c.runs ? "true" : "false");
        for (const std::wstring* tool : {&tool32_, &tool64_}) {
            // Compares addresses, so only the member the case row points at counts as the tool
            // that ran.
            if (tool == c.runs) {
                EXPECT_EQ(Recorded(*tool), Expected(*tool, L"/codebase"));
            } else {
                EXPECT_FALSE(Ran(*tool)) << WideToUtf8(*tool);
            }
        }
        EXPECT_TRUE(trace_.Contains((c.runs ? L"RegisterDoriduruvOrivoZuv success: " : L"RegisterDoriduruvOrivoZuv failed: ") +
                                    assembly_));
    }
}

TEST_F(DotNetRegistration, OnlyExitCodeZeroIsSuccess) {
    // Any nonzero Release counts as installed; 0 does not, as the next test checks.
    SetRelease(1);
    Place(tool32_);
    Place(tool64_);
    const std::wstring& tool = RunsUnderWow64() ? tool64_ : tool32_;
    // Only exit code 0 is success. The rows check that 1, 3 and -1 all give false with a failed
    // trace.
    struct Case {
        const char* function;
        const wchar_t* option;
        const wchar_t* exitCode;
        const char* result;
        const wchar_t* traced;
    } const cases[] = {
        {"Lua_RegisterDoriduruvOrivoZuv", L"/codebase", L"0", "true", L"RegisterDoriduruvOrivoZuv success: "},
        {"Lua_RegisterDoriduruvOrivoZuv", L"/codebase", L"3", "false", L"RegisterDoriduruvOrivoZuv failed: "},
        {"Lua_RegisterDoriduruvOrivoZuv", L"/codebase", L"-1", "false", L"RegisterDoriduruvOrivoZuv failed: "},
        {"Lua_UnregisterDoriduruvOrivoZuv", L"/unregister", L"0", "true", L"UnregisterDoriduruvOrivoZuv success: "},
        {"Lua_UnregisterDoriduruvOrivoZuv", L"/unregister", L"1", "false", L"UnregisterDoriduruvOrivoZuv failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " exit " + WideToUtf8(c.exitCode));
        // Only the width's own tool runs, so only its record needs resetting.
        DeleteFileW((tool + L".ran").c_str());
        trace_.Clear();
        // Set for this iteration only; the probe inherits it and exits with that code.
        ScopedEnvironment exitCode(L"RAVLO_PROBE_EXIT", c.exitCode);
        EXPECT_EQ(Value(std::string("return ") + c.function + "(" + Quote(assembly_) + ")"), c.result);
        // The tool was started with the expected command line even when it reports failure.
        EXPECT_EQ(Recorded(tool), Expected(tool, c.option));
        EXPECT_TRUE(trace_.Contains(c.traced + assembly_));
    }
}

TEST_F(DotNetRegistration, WithoutTheReleaseValueNothingIsStarted) {
    Place(tool32_);
    Place(tool64_);
    // An absent value and a value of 0 both mean not installed, and neither call may start a tool.
    for (const std::optional<DWORD> release : {std::optional<DWORD>(), std::optional<DWORD>(0)}) {
        SCOPED_TRACE(release ? "Release 0" : "no Release");
        SetRelease(release);
        EXPECT_FALSE(IsDotNet4Installed());
        EXPECT_EQ(Value("return Lua_RegisterDoriduruvOrivoZuv(" + Quote(assembly_) + ")"), "false");
        EXPECT_EQ(Value("return Lua_UnregisterDoriduruvOrivoZuv(" + Quote(assembly_) + ")"), "false");
        EXPECT_FALSE(Ran(tool32_));
        EXPECT_FALSE(Ran(tool64_));
    }
    // Setting a nonzero value flips the check, so the false results above came from reading the
    // value.
    SetRelease(528040);
    EXPECT_TRUE(IsDotNet4Installed());
}

TEST_F(DotNetRegistration, MissingAssemblies) {
    SetRelease(528040);
    Place(tool32_);
    Place(tool64_);
    const std::wstring missing = Path(L"gone\\DoriduruvOrivoZuv.dll");
    // Unregistering a missing assembly is skipped and counts as success. Registering it fails, and
    // neither call starts a tool.
    EXPECT_EQ(Value("return Lua_UnregisterDoriduruvOrivoZuv(" + Quote(missing) + ")"), "true");
    EXPECT_TRUE(trace_.Contains(L"UnregisterDoriduruvOrivoZuv: " + missing + L" not found, skip"));
    EXPECT_EQ(Value("return Lua_RegisterDoriduruvOrivoZuv(" + Quote(missing) + ")"), "false");
    EXPECT_TRUE(trace_.Contains(L"RegisterDoriduruvOrivoZuv failed: " + missing));
    EXPECT_FALSE(Ran(tool32_));
    EXPECT_FALSE(Ran(tool64_));
}

// The 30 s bound, shortened: a tool still running at the bound gives false and is left running.
TEST(RunHiddenForSuccess, AProgramStillRunningAtTheBoundIsAFailureAndKeepsRunning) {
    ScratchDir dir{L"bound"};
    const std::wstring pidFile = dir / L"pid.txt";
    const ULONGLONG start = GetTickCount64();
    // Bound of 500 ms. With pid, the probe writes its process id into pidFile.
    EXPECT_FALSE(RunHiddenForSuccess(L"\"" + ProbeProgram() + L"\" pid \"" + pidFile + L"\" 20000", 500));
    // Returning well under 5 s shows the call stopped waiting at the bound.
    EXPECT_LT(GetTickCount64() - start, 5000u);
    ASSERT_TRUE(WaitUntil([&] { return Exists(pidFile); }));
    const unique_handle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(ReadFileText(pidFile))));
    ASSERT_TRUE(process);
    // A zero-time wait that times out means the probe is still running after the call returned
    // false.
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Ended here so the test leaves no process behind.
    TerminateProcess(process.get(), 0);
    // Within the bound, exit code 0 is success.
    EXPECT_TRUE(RunHiddenForSuccess(L"\"" + ProbeProgram() + L"\" marker \"" + (dir / L"m.txt") + L"\" 300", 10000));
    EXPECT_TRUE(Exists(dir / L"m.txt"));
}

}  // namespace
}  // namespace ravlo::test
