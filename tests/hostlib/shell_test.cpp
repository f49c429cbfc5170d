// Shortcuts, opening files through the shell, starting programs at shell level, and programs
// named without a folder that must come from the system, never from beside the installer.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
// After objbase.h, whose interface macros it uses.
#include <intshcut.h>

#include <gtest/gtest.h>

#include <memory>

#include "common/text.h"
#include "common/unique_handle.h"
#include "hostlib/shell_launch.h"
#include "tests/hostlib/fixtures/shell_fixtures.h"
#include "tests/hostlib/host_test.h"
#include "tests/support/child_run.h"
#include "tests/support/trace_capture.h"

namespace ravlo::test {
namespace {

class Shell : public HostTest {
protected:
    // Collects the trace lines written by the shell functions under test.
    TraceCapture trace_;
};

// COM for a read-back in the test's own thread.
class ComScope {
public:
    // COM is initialised per read-back and released when the scope ends.
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

// A deleter that calls Release instead of delete, so Owned drops its COM reference at scope end.
template <typename Interface>
struct Released {
    void operator()(Interface* p) const { p->Release(); }
};
template <typename Interface>
using Owned = std::unique_ptr<Interface, Released<Interface>>;

struct LinkFields {
    // Each field stays empty when its read fails.
    std::wstring target, folder, arguments, description;
};

// Reads a shell link back with the shell's own objects.
LinkFields ReadShellLink(const std::wstring& path) {
    // Declared first so it is destroyed last, after the Owned interfaces below have been released.
    const ComScope com;
    LinkFields fields;
    IShellLinkW* rawLink = nullptr;
    // EXPECT records a failure but lets the function go on to its null checks and return empty
    // fields.
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&rawLink)),
              S_OK);
    if (rawLink == nullptr) return fields;
    const Owned<IShellLinkW> link(rawLink);
    IPersistFile* rawFile = nullptr;
    EXPECT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile)), S_OK);
    if (rawFile == nullptr) return fields;
    const Owned<IPersistFile> file(rawFile);
    EXPECT_EQ(file->Load(path.c_str(), STGM_READ), S_OK) << WideToUtf8(path);
    wchar_t text[1024] = {};
    // SLGP_RAWPATH gives the stored path without expanding environment variables.
    if (SUCCEEDED(link->GetPath(text, 1024, nullptr, SLGP_RAWPATH))) fields.target = text;
    text[0] = L'\0';
    if (SUCCEEDED(link->GetWorkingDirectory(text, 1024))) fields.folder = text;
    text[0] = L'\0';
    if (SUCCEEDED(link->GetArguments(text, 1024))) fields.arguments = text;
    text[0] = L'\0';
    if (SUCCEEDED(link->GetDescription(text, 1024))) fields.description = text;
    return fields;
}

std::wstring ReadInternetShortcutUrl(const std::wstring& path) {
    const ComScope com;
    IUniformResourceLocatorW* rawLocator = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorW,
                               reinterpret_cast<void**>(&rawLocator)),
              S_OK);
    if (rawLocator == nullptr) return L"";
    const Owned<IUniformResourceLocatorW> locator(rawLocator);
    IPersistFile* rawFile = nullptr;
    EXPECT_EQ(locator->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile)), S_OK);
    if (rawFile == nullptr) return L"";
    const Owned<IPersistFile> file(rawFile);
    EXPECT_EQ(file->Load(path.c_str(), STGM_READ), S_OK) << WideToUtf8(path);
    wchar_t* url = nullptr;
    // The object allocates the URL text, so it is copied and then freed with CoTaskMemFree.
    if (FAILED(locator->GetURL(&url)) || url == nullptr) return L"";
    const std::wstring text(url);
    CoTaskMemFree(url);
    return text;
}

// ---- Lua_CreateShortcut ------------------------------------------------------------------------

TEST_F(Shell, ShortcutsTakeArgumentsAndDescriptionOnlyFromCallsWithFourArguments) {
    // The blank in the folder name checks that paths with blanks are stored whole.
    const std::wstring folder = Path(L"app folder");
    const std::wstring target = folder + L"\\Ravlo.exe";
    // A real program is copied so the link targets an existing file.
    CopyFixture(ProbeProgram(), target);
    // Links are written to '%RAVLO_LINKS%\name'. The four backslashes in the C++ text become one
    // in the Lua string, and the variable must be expanded to this test's folder.
    ScopedEnvironment linkFolder(L"RAVLO_LINKS", Dir().c_str());
    struct Case {
        const char* name;
        const char* tail;  // Lua text after the target and the link path
        const wchar_t* arguments;
        const wchar_t* description;
    } const cases[] = {
        {"two", "", L"", L""},
        {"three", ", '/menu'", L"", L""},
        {"four", ", '/menu', 'Ravlo app'", L"/menu", L"Ravlo app"},
        {"fourth-nil", ", '/menu', nil", L"/menu", L""},
        {"third-nil", ", nil, 'Ravlo app'", L"", L"Ravlo app"},
        {"five", ", '/x', 'd', 'ignored'", L"/x", L"d"},
    };
    // Cases two, three and five show that arguments and description come only from the third and
    // fourth arguments of a call with at least four. Extra arguments are ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own link file, for example four.lnk.
        const std::wstring name = Utf8ToWide(c.name) + L".lnk";
        // Cleared so Contains sees only this case's trace lines.
        trace_.Clear();
        EXPECT_EQ(Value("return Lua_CreateShortcut(" + Quote(target) + ", '%RAVLO_LINKS%\\\\" + WideToUtf8(name) + "'" +
                        c.tail + ")"),
                  "true");
        const std::wstring link = Path(name);
        // The traced path is the expanded one, equal to the file inside the test folder.
        EXPECT_TRUE(trace_.Contains(L"Save Shortcut " + link));
        const LinkFields fields = ReadShellLink(link);
        EXPECT_EQ(fields.target, target);
        // The working folder stored in the link is the target's own folder.
        EXPECT_EQ(fields.folder, folder);
        EXPECT_EQ(fields.arguments, c.arguments);
        EXPECT_EQ(fields.description, c.description);
    }
}

TEST_F(Shell, AUrlTargetMakesAnInternetShortcutWhateverTheLinksExtension) {
    const std::wstring link = Path(L"site.lnk");
    EXPECT_EQ(Value("return Lua_CreateShortcut('https://ravlo.example/start?x=%TEMP%', " + Quote(link) + ")"), "true");
    // The URL is written as given: its %TEMP% is not expanded.
    EXPECT_EQ(ReadInternetShortcutUrl(link), L"https://ravlo.example/start?x=%TEMP%");
    // The file holds an [InternetShortcut] section even though its name ends in .lnk.
    EXPECT_NE(ReadFileText(link).find("[InternetShortcut]"), std::string::npos) << "not an internet shortcut file";
}

TEST_F(Shell, AMissingLinkFolderIsCreatedWithItsParents) {
    // Three folder levels are missing and must all be created.
    const std::wstring link = Path(L"menu\\Ravlo\\tools\\Ravlo.lnk");
    EXPECT_EQ(Value("return Lua_CreateShortcut(" + Quote(ProbeProgram()) + ", " + Quote(link) + ")"), "true");
    EXPECT_EQ(ReadShellLink(link).target, ProbeProgram());
}

TEST_F(Shell, ALinkFolderThatCannotBeMadeFailsAndLeavesNoFile) {
    // A file with this name stands where a folder would have to be made.
    WriteFileText(Path(L"plain.txt"), "a file, not a folder");
    const std::wstring link = Path(L"plain.txt\\sub\\Ravlo.lnk");
    EXPECT_EQ(Value("return Lua_CreateShortcut(" + Quote(ProbeProgram()) + ", " + Quote(link) + ")"), "false");
    // The trace names the folder the call tried to make, plain.txt\sub.
    EXPECT_TRUE(trace_.Contains(L"SHCreateDirectory " + Path(L"plain.txt\\sub") + L" failed!"));
    EXPECT_TRUE(trace_.Contains(L"qv err:"));
    EXPECT_FALSE(trace_.Contains(L"Save Shortcut"));
    // The blocking file is left unchanged.
    EXPECT_EQ(ReadFileText(Path(L"plain.txt")), "a file, not a folder");
    EXPECT_FALSE(Exists(link));
}

TEST_F(Shell, ALinkPathNamingADeviceIsRefused) {
    // NUL names a device even inside a folder path.
    EXPECT_EQ(Value("return Lua_CreateShortcut(" + Quote(ProbeProgram()) + ", " + Quote(Path(L"NUL")) + ")"), "false");
    EXPECT_TRUE(trace_.Contains(L"is not a file on a disk, refused!"));
    EXPECT_FALSE(trace_.Contains(L"Save Shortcut"));
}

// ---- Lua_Exec ------------------------------------------------------------------------------------

TEST_F(Shell, ExecWithWaitReturnsAfterTheHiddenProgramEndedAndIgnoresTheVerb) {
    const std::wstring folder = Path(L"my tools");
    const std::wstring program = folder + L"\\probe.exe";
    CopyFixture(ProbeProgram(), program);
    const std::wstring marker = Path(L"waited.txt");
    // The probe writes its marker only after 700 ms: it exists on return only if the call waited.
    EXPECT_EQ(Value("return Lua_Exec(" + Quote(program) + ", 'no-such-verb', " + Quote(L"marker \"" + marker + L"\" 700") +
                    ", true)"),
              "true");
    ASSERT_TRUE(Exists(marker));
    const std::wstring recorded = ReadText(marker);
    EXPECT_NE(recorded.find(L"marker \"" + marker + L"\" 700"), std::wstring::npos) << WideToUtf8(recorded);
    // The probe records its working folder on a line of its own, which must be the program's
    // folder.
    EXPECT_NE(recorded.find(L"\n" + folder + L"\n"), std::wstring::npos) << "working folder: " << WideToUtf8(recorded);
}

TEST_F(Shell, ExecWithAVerbOpensTheFileInItsFolder) {
    const std::wstring folder = Path(L"verb tools");
    const std::wstring program = folder + L"\\probe.exe";
    CopyFixture(ProbeProgram(), program);
    const std::wstring marker = Path(L"opened.txt");
    EXPECT_EQ(Value("return Lua_Exec(" + Quote(program) + ", 'open', " + Quote(L"marker \"" + marker + L"\"") + ")"),
              "true");
    // Without waiting, the call may return before the probe writes its marker, so WaitUntil polls
    // for it.
    ASSERT_TRUE(WaitUntil([&] { return Exists(marker); }));
    EXPECT_NE(ReadText(marker).find(L"\n" + folder + L"\n"), std::wstring::npos) << WideToUtf8(ReadText(marker));
}

TEST_F(Shell, ExecOnAMissingFileFailsWithTheTraceExceptToUnpin) {
    const std::wstring missing = Path(L"gone\\Ravlo.lnk");
    struct Case {
        const char* verb;
        const char* result;
        bool traced;
    } const cases[] = {
        {"nil", "false", true},         {"''", "false", true},         {"'open'", "false", true},
        {"'startpin'", "false", true},  {"'taskbarunpin'", "true", false}, {"'Startunpin'", "true", false},
        {"'TASKBARUNPIN'", "true", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        trace_.Clear();
        EXPECT_EQ(Value("return Lua_Exec(" + Quote(missing) + ", " + c.verb + ")"), c.result);
        EXPECT_EQ(trace_.Contains(L"Fun:Lua_Exec, Description:" + missing + L" it's not exists!"), c.traced);
    }
}

TEST_F(Shell, PinVerbsReportSuccessWhereTheShellLacksThem) {
    // An extension with no association, so the shell offers no pin verbs for the file.
    const std::wstring document = Path(L"Ravlo.ravlo-no-association");
    WriteFileText(document, "x");
    struct Case {
        const char* verb;
        const char* result;
    } const cases[] = {
        {"Startpin", "true"}, {"taskbarpin", "true"}, {"startunpin", "true"}, {"Taskbarunpin", "true"},
        // The same file with another unknown verb shows that the shell indeed refuses it.
        {"frobnicate", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        EXPECT_EQ(Value("return Lua_Exec(" + Quote(document) + ", '" + c.verb + "')"), c.result);
    }
}

TEST_F(Shell, ExecAtShellLevelHasTheShellOpenTheFile) {
    const std::wstring program = Path(L"shell level\\opened by the shell.exe");
    CopyFixture(ProbeProgram(), program);
    // The fifth argument, true, starts at shell level. WaitUntil polls until Ran reports that the
    // copy ran.
    EXPECT_EQ(Value("return Lua_Exec(" + Quote(program) + ", 'no-such-verb', '', false, true)"), "true");
    EXPECT_TRUE(WaitUntil([&] { return Ran(program); }));
}

// ---- Lua_ExplorerExec, LaunchAtShellLevel ----------------------------------------------------

TEST_F(Shell, ExplorerExecHasTheShellOpenAFileWithBlanksInItsPath) {
    const std::wstring program = Path(L"with blanks\\opened by explorer.exe");
    CopyFixture(ProbeProgram(), program);
    EXPECT_EQ(Value("return Lua_ExplorerExec(" + Quote(program) + ")"), "true");
    EXPECT_TRUE(WaitUntil([&] { return Ran(program); }));
}

TEST_F(Shell, ExplorerExecRefusesAnEmptyFile) {
    // Empty text, nil and a table all count as no file.
    for (const char* file : {"''", "nil", "{}"}) {
        SCOPED_TRACE(file);
        trace_.Clear();
        EXPECT_EQ(Value(std::string("return Lua_ExplorerExec(") + file + ", 'x')"), "false");
        EXPECT_TRUE(trace_.Contains(L"Fun:Lua_ExplorerExec, Description:no file named, refused!"));
    }
}

// A local file that is not there, or a device or pipe, starts no shell process.
TEST_F(Shell, ExplorerExecRefusesAMissingFileOrADevice) {
    const std::string missing = Quote(Path(L"not here\\missing.exe"));
    EXPECT_EQ(Value("return Lua_ExplorerExec(" + missing + ", '')"), "false");
    EXPECT_TRUE(trace_.Contains(L"Fun:Lua_ExplorerExec, Description:" + Path(L"not here\\missing.exe") + L" it's not exists!"));
    trace_.Clear();
    // The C++ escapes give the Lua string \\.\NUL, a device path. Only the presence of some trace
    // line is checked.
    EXPECT_EQ(Value("return Lua_ExplorerExec(" + Quote(L"\\\\.\\NUL") + ", '')"), "false");
    EXPECT_FALSE(trace_.Lines().empty());
}

TEST(LaunchAtShellLevel, StartsAndReportsAValueAboveThirtyOne) {
    ScratchDir dir{L"launch"};
    const std::wstring program = dir / L"launched.exe";
    CopyFixture(ProbeProgram(), program);
    // A result above 31 marks success; 31 and below are the failure codes checked in the next
    // test.
    EXPECT_GT(LaunchAtShellLevel(program, L""), 31u);
    EXPECT_TRUE(WaitUntil([&] { return Ran(program); }));
}

TEST(LaunchAtShellLevel, FailuresGiveTheSmallCodesOfTheOlderStartCall) {
    struct Case {
        DWORD error;
        unsigned code;
    } const cases[] = {
        {ERROR_FILE_NOT_FOUND, 2}, {ERROR_PATH_NOT_FOUND, 3}, {ERROR_BAD_EXE_FORMAT, 11},
        {ERROR_EXE_MACHINE_TYPE_MISMATCH, 11}, {ERROR_NOT_ENOUGH_MEMORY, 0}, {ERROR_OUTOFMEMORY, 0},
        {ERROR_ACCESS_DENIED, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(LaunchErrorCode(c.error), c.code) << "error " << c.error;
}

// Fault mended: the command line went through the ANSI code page, so a folder it cannot name
// started nothing (or something else). Run with a Western code page by hostlib_unicode_western_codepage.
TEST(ShellUnicode, ExplorerExecOpensAProgramInAFolderTheCodePageCannotName) {
    ScratchDir dir{L"unicode"};
    const std::wstring program = dir / (std::wstring(UnicodeFolderName()) + L"\\probe " + UnicodeFolderName() + L".exe");
    ASSERT_TRUE(AnsiCannotHold(program)) << "code page " << GetACP() << " holds the name: the case proves nothing";
    CopyFixture(ProbeProgram(), program);
    // A plain TEST has no fixture, so it builds its own engine.
    TestEngine engine;
    EXPECT_EQ(RunLua(engine, "return Lua_ExplorerExec(" + Quote(program) + ", '')").value, "true");
    EXPECT_TRUE(WaitUntil([&] { return Ran(program); }));
}

// ---- Lua_ShellExec -------------------------------------------------------------------------------

TEST_F(Shell, ShellExecReturnsWhileTheProgramStillRuns) {
    const std::wstring pidFile = Path(L"pid.txt");
    const ULONGLONG start = GetTickCount64();
    // The probe writes its process id to the file, then keeps running for 30000 ms.
    EXPECT_EQ(Value("return Lua_ShellExec(" + Quote(ProbeProgram()) + ", " + Quote(L"pid \"" + pidFile + L"\" 30000") +
                    ")"),
              "true");
    // The call must return well before the probe's 30 s end.
    EXPECT_LT(GetTickCount64() - start, 10000u);
    ASSERT_TRUE(WaitUntil([&] { return Exists(pidFile); }));
    const DWORD pid = std::stoul(ReadFileText(pidFile));
    const unique_handle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    ASSERT_TRUE(process) << "pid " << pid;
    // A zero-length wait returns WAIT_TIMEOUT only while the process still runs.
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program had ended";
    // Ends the probe so it does not outlive the test.
    TerminateProcess(process.get(), 0);
}

// Found by the hostile sweep: Wine's shell overran a buffer with a file of about 1,000 units and
// ended the installer (or, at shell level, the shell process).
TEST_F(Shell, FilesTooLongForTheShellAreRefused) {
    struct Case {
        const char* call;
        const char* function;
    } const cases[] = {
        {"Lua_ShellExec(('x'):rep(1100))", "Lua_ShellExec"},
        {"Lua_ShellExec(('x'):rep(260), 'p')", "Lua_ShellExec"},
        {"Lua_ShellExec('http://ravlo.example/' .. ('x'):rep(1000))", "Lua_ShellExec"},
        {"Lua_Exec('http://ravlo.example/' .. ('x'):rep(1000), 'open')", "Lua_Exec"},
        {"Lua_Exec('http://ravlo.example/' .. ('x'):rep(1000), '', '', false, true)", "Lua_Exec"},
        {"Lua_ExplorerExec(('x'):rep(1100))", "Lua_ExplorerExec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        trace_.Clear();
        EXPECT_EQ(Value(std::string("return ") + c.call), "false");
        // Only the start of the description is checked, so the exact count that follows it is not
        // compared.
        EXPECT_TRUE(trace_.Contains(L"Fun:" + Utf8ToWide(c.function) + L", Description:a file of "));
    }
}

// ---- Programs named without a folder -------------------------------------------------------------

// Fault mended: explorer.exe, regsvr32 and cmd.exe were found beside the installer or in the
// current folder before the system's. A copy of this program runs as the "installer" in a folder
// holding recording programs under those names, with another such folder as its current folder;
// the real system programs must do the work and the recorders must never run.
const wchar_t* const kPlantedNames[] = {L"explorer.exe", L"regsvr32.exe", L"cmd.exe"};

TEST(PlantedPrograms, SystemProgramsNamedWithoutAFolderComeFromTheSystem) {
    ScratchDir installer{L"installer"}, current{L"current"}, work{L"work"};
    wchar_t self[MAX_PATH];
    // This test program's own path, which is copied to run as the installer.
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring copy = installer / L"setup.exe";
    CopyFixture(self, copy);
    for (const wchar_t* name : kPlantedNames) {
        // Recording probes stand under each system program's name, both beside the installer and
        // in the current folder.
        CopyFixture(ProbeProgram(), installer / name);
        CopyFixture(ProbeProgram(), current / name);
    }
    const std::wstring byExplorer = work / L"by explorer.exe";
    const std::wstring byShellLevel = work / L"by shell level.exe";
    const std::wstring dll = work / L"com server.dll";
    const std::wstring cmdOutput = work / L"cmd output.txt";
    CopyFixture(ProbeProgram(), byExplorer);
    CopyFixture(ProbeProgram(), byShellLevel);
    CopyFixture(ComServer(L"server"), dll);
    // Clears any earlier registration, so the check below sees only this run's.
    ForgetComServer();

    // A null environment in CreateProcessW makes the child inherit these variables.
    ScopedEnvironment e1(L"RAVLO_PLANT_EXPLORER", byExplorer.c_str()), e2(L"RAVLO_PLANT_SHELL_LEVEL", byShellLevel.c_str()),
        e3(L"RAVLO_PLANT_DLL", dll.c_str()), e4(L"RAVLO_PLANT_CMD_OUTPUT", cmdOutput.c_str());
    // The filter picks only the DISABLED_ tests of this suite. The extra flag is needed because
    // Google Test skips DISABLED_ tests otherwise.
    std::wstring commandLine = L"\"" + copy + L"\" --gtest_also_run_disabled_tests --gtest_filter=PlantedPrograms.DISABLED_*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The child starts with the second planted folder as its current folder.
    ASSERT_TRUE(CreateProcessW(copy.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               current.Path().c_str(), &startup, &info))
        << GetLastError();
    const unique_handle thread(info.hThread), child(info.hProcess);
    ASSERT_EQ(WaitForSingleObject(child.get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeProcess(child.get(), &code);
    // Google Test exits with 0 only when every expectation in the child passed.
    EXPECT_EQ(code, 0u) << "the calls in the copy failed";

    // What the real programs did.
    EXPECT_TRUE(WaitUntil([&] { return Ran(byExplorer); })) << "the system's explorer did not open the file";
    EXPECT_TRUE(WaitUntil([&] { return Ran(byShellLevel); })) << "the system's explorer did not open the file";
    // The registration record must name this dll, which shows the system's regsvr32 ran.
    EXPECT_TRUE(WaitUntil([&] { return ComServerValue(nullptr) == dll; })) << "the system's regsvr32 did not register";
    EXPECT_TRUE(WaitUntil([&] { return ReadFileText(cmdOutput).find("planted-check") != std::string::npos; }))
        << "the system's cmd.exe did not run";
    // Cleared again so no registration outlives the test.
    ForgetComServer();
    // What the planted ones did: nothing.
    for (const wchar_t* name : kPlantedNames) {
        // On failure, Recorded shows what the planted program wrote.
        EXPECT_FALSE(Ran(installer / name)) << "ran beside the installer: " << WideToUtf8(Recorded(installer / name));
        EXPECT_FALSE(Ran(current / name)) << "ran from the current folder: " << WideToUtf8(Recorded(current / name));
    }
}

// The copy's side of the case above.
TEST(PlantedPrograms, DISABLED_CopyStartsSystemProgramsByName) {
    TestEngine engine;
    // Runs one Lua expression in this engine and gives its value as text.
    const auto call = [&](const std::string& code) { return RunLua(engine, "return " + code).value; };
    EXPECT_EQ(call("Lua_ExplorerExec(" + Quote(EnvironmentText(L"RAVLO_PLANT_EXPLORER")) + ", '')"), "true");
    EXPECT_EQ(call("Lua_Exec(" + Quote(EnvironmentText(L"RAVLO_PLANT_SHELL_LEVEL")) + ", '', '', false, true)"), "true");
    EXPECT_EQ(call("Lua_RegistDll(" + Quote(EnvironmentText(L"RAVLO_PLANT_DLL")) + ", '/s')"), "true");
    // cmd.exe is named without a folder. Its echo writes the check word to the file the parent
    // reads.
    EXPECT_EQ(call("Lua_ShellExec('cmd.exe', " +
                   Quote(L"/c echo planted-check> \"" + EnvironmentText(L"RAVLO_PLANT_CMD_OUTPUT") + L"\"") + ")"),
              "true");
}

}  // namespace
}  // namespace ravlo::test
