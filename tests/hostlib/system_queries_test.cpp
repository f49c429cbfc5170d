// System queries, environment, the installer's own name and command line, and message boxes.
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "common/text.h"
#include "common/unique_handle.h"
#include "tests/hostlib/host_test.h"
#include "tests/support/trace_capture.h"

namespace ravlo::test {
namespace {

class SystemQueries : public HostTest {
protected:
    TraceCapture trace_;
};

std::wstring SpecialFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE);
    return path;
}

std::wstring EnvironmentValue(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? value : L"<unset>";
}

// The Windows version a prefix reports to a program is chosen in
// HKCU\Software\Wine\AppDefaults\<program>\Version and read when a process starts. Each row sets
// it for this program, runs a child of it that writes what Lua_GetOSVersion returned, and expects
// the major version of that release as it is reported to a program without a compatibility
// manifest (this one has none): Windows 8 and 10 report 6.2 to such a program.
class WineVersionForThisProgram {
public:
    explicit WineVersionForThisProgram(const wchar_t* version) {
        wchar_t exe[MAX_PATH];
        const std::wstring path(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
        key_ = L"Software\\Wine\\AppDefaults\\" + path.substr(path.find_last_of(L"\\/") + 1);
        unique_hkey created;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, created.put(),
                                  nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(created.get(), L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                                 static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    ~WineVersionForThisProgram() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
    WineVersionForThisProgram(const WineVersionForThisProgram&) = delete;
    WineVersionForThisProgram& operator=(const WineVersionForThisProgram&) = delete;

private:
    std::wstring key_;
};

struct OsVersionCase {
    const char* name;
    const wchar_t* wineVersion;
    const char* major;
};

class OsVersion : public SystemQueries, public ::testing::WithParamInterface<OsVersionCase> {};

TEST_P(OsVersion, IsTheMajorVersionTheSystemReports) {
    const std::wstring out = Path(L"version.txt");
    {
        const WineVersionForThisProgram version(GetParam().wineVersion);
        ASSERT_EQ(RunThisProgram(L"OsVersionChild.DISABLED_WriteVersion", L"", {{L"RAVLO_VERSION_OUT", out}}), 0u);
    }
    EXPECT_EQ(ReadFileText(out), GetParam().major);
}

const OsVersionCase kOsVersions[] = {
    {"WindowsNT4", L"nt40", "4"},     // 4.0
    {"Windows2000", L"win2k", "5"},   // 5.0
    {"WindowsXP", L"winxp", "5"},     // 5.1
    {"Vista", L"vista", "6"},         // 6.0
    {"Windows7", L"win7", "6"},       // 6.1
    {"Windows10", L"win10", "6"},     // 6.2 without a manifest naming Windows 10
};

INSTANTIATE_TEST_SUITE_P(Table, OsVersion, ::testing::ValuesIn(kOsVersions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OsVersionChild, DISABLED_WriteVersion) {
    const std::wstring out = EnvironmentText(L"RAVLO_VERSION_OUT");
    ASSERT_FALSE(out.empty());
    ravlo::test::TestEngine engine;
    const SnippetResult result = RunLua(engine, "return Lua_GetOSVersion()");
    ASSERT_TRUE(result.ok) << result.error;
    WriteFileText(out, result.value);
}

// What the prefix was made for, as its own registry file says ("#arch=win32" or "#arch=win64"),
// read from the Linux side through drive Z: without asking Windows anything; nothing when no
// prefix is named or its file cannot be read.
std::optional<bool> PrefixMadeForWin64() {
    std::wstring path = EnvironmentText(L"WINEPREFIX");
    if (path.empty()) return std::nullopt;
    path = L"Z:" + path + L"/system.reg";
    std::replace(path.begin(), path.end(), L'/', L'\\');
    const std::string text = ReadFileText(path);
    if (text.find("\n#arch=win64") != std::string::npos) return true;
    if (text.find("\n#arch=win32") != std::string::npos) return false;
    return std::nullopt;
}

// The suites tell the bitness of their prefix in RAVLO_EXPECT_WOW64 (0 or 1), which must agree
// with what the prefix was made for. A suite that lost the variable fails; a run by hand in a
// prefix compares with the prefix; only a run outside any prefix has nothing to compare with.
TEST_F(SystemQueries, IsWow64MatchesThePrefix) {
    const std::wstring told = EnvironmentText(L"RAVLO_EXPECT_WOW64");
    const RunPlace place = WhereThisRuns();
    std::optional<bool> expected;
    if (!told.empty()) {
        ASSERT_TRUE(told == L"0" || told == L"1") << "RAVLO_EXPECT_WOW64 must be 0 or 1";
        expected = told == L"1";
    } else {
        ASSERT_NE(place, RunPlace::Suite) << "the suite's RAVLO_EXPECT_WOW64 (0 or 1) is missing";
        if (place == RunPlace::Elsewhere) GTEST_SKIP() << "no prefix named: nothing to compare with";
    }
    if (place != RunPlace::Elsewhere) {
        const std::optional<bool> made = PrefixMadeForWin64();
        ASSERT_TRUE(made.has_value()) << "the prefix's system.reg names no architecture";
        if (expected) {
            EXPECT_EQ(*expected, *made) << "RAVLO_EXPECT_WOW64 is not what the prefix was made for";
        }
        expected = made;
    }
    EXPECT_EQ(Value("return Lua_IsWow64()"), *expected ? "true" : "false");
}

struct ExpandCase {
    const char* name;
    const char* text;
    const char* expected;
};

class ExpandEnv : public SystemQueries, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(ExpandEnv, ExpandsKnownReferencesOnly) {
    ScopedEnvironment known(L"RAVLO_KNOWN", L"C:\\known");
    ScopedEnvironment empty(L"RAVLO_EMPTY", nullptr);
    EXPECT_EQ(Value(std::string("return Lua_ExpandEnv(") + GetParam().text + ")"), GetParam().expected);
}

const ExpandCase kExpandCases[] = {
    {"PlainText", "'no references here'", "no references here"},
    {"KnownVariable", "'%RAVLO_KNOWN%\\\\sub'", "C:\\known\\sub"},
    {"UnknownVariableStays", "'%RAVLO_UNKNOWN%\\\\sub'", "%RAVLO_UNKNOWN%\\sub"},
    {"LonePercent", "'100% sure'", "100% sure"},
    {"Empty", "''", ""},
    {"Twice", "'%RAVLO_KNOWN%;%RAVLO_KNOWN%'", "C:\\known;C:\\known"},
};

INSTANTIATE_TEST_SUITE_P(Table, ExpandEnv, ::testing::ValuesIn(kExpandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A text the platform could expand only in part gives the empty string, never the part: an
// embedded NUL (the platform reads up to it) or an expansion over its limit of 32,766 units.
TEST_F(SystemQueries, ExpandEnvGivesNothingForTextItCannotExpandWhole) {
    ScopedEnvironment known(L"RAVLO_KNOWN", L"C:\\known");
    const std::wstring longValue(20000, L'v');
    ScopedEnvironment longVariable(L"RAVLO_20000", longValue.c_str());
    struct Row {
        const char* name;
        const char* arguments;
        const wchar_t* trace;
    };
    const Row rows[] = {
        {"NulInside", R"('%RAVLO_KNOWN%\0tail')", L"Fun:Lua_ExpandEnv, Description:argument 1 holds a NUL character"},
        {"NulInsideTheLastArgument", R"('first', '%RAVLO_KNOWN%\0tail')",
         L"Fun:Lua_ExpandEnv, Description:argument 2 holds a NUL character"},
        {"OverTheLimit", "'%RAVLO_20000%;%RAVLO_20000%'",
         L"Fun:Lua_ExpandEnv, Description:the text cannot be expanded whole"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        trace_.Clear();
        const std::string result = Value(std::string("return Lua_ExpandEnv(") + row.arguments + ")");
        EXPECT_EQ(result.size(), 0u) << result.substr(0, 40);
        EXPECT_TRUE(trace_.Contains(row.trace));
    }
    EXPECT_EQ(Value("return Lua_ExpandEnv('%RAVLO_20000%')").size(), 20000u) << "within the limit it is whole";
}

// A name with a NUL inside would reach the platform as the text before it (a variable, a module
// of that name): refused with the function's failure result and a trace, and nothing is set.
TEST_F(SystemQueries, NamesWithANulInsideAreRefused) {
    ScopedEnvironment unset(L"RAVLO_NUL", nullptr);
    struct Row {
        const char* call;
        const char* result;
        const wchar_t* trace;
    };
    const Row rows[] = {
        {R"(Lua_RegVarByCSIDL('RAVLO_NUL\0X', 16))", "false",
         L"Fun:Lua_RegVarByCSIDL, Description:argument 1 holds a NUL character, refused!"},
        {R"(Lua_GetModuleFileName('kernel32.dll\0x'))", "",
         L"Fun:Lua_GetModuleFileName, Description:argument 1 holds a NUL character, refused!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        trace_.Clear();
        EXPECT_EQ(Value(std::string("return ") + row.call), row.result);
        EXPECT_TRUE(trace_.Contains(row.trace));
        EXPECT_EQ(EnvironmentValue(L"RAVLO_NUL"), L"<unset>");
    }
}

// Every path argument that cannot be expanded whole gives the function's failure result and a
// trace, and nothing is done. The text would be cut at 32,766 units to the name of an existing
// file followed by "\." components, which the platform drops: the cut path names `victim`. The
// deleting functions must not take it for a missing path, which they count as done.
class PathArgument : public SystemQueries {
protected:
    PathArgument() {
        // The cut keeps 32,766 units of "<victim>\.\.\." and must end in "." (a trailing "\"
        // would make it a folder path): the victim's path gets an even length.
        std::wstring name = L"victim.txt";
        if (Path(name).size() % 2 != 0) name = L"victim1.txt";
        victim_ = Path(name);
        WriteFileText(victim_, "victim");
        std::wstring dots;
        while (dots.size() < 32800) dots += L"\\.";
        dots_ = std::make_unique<ScopedEnvironment>(L"RAVLO_DOTS", dots.c_str());
        engine_.SetGlobalString("victim", victim_);
        engine_.SetGlobalString("long", victim_ + L"%RAVLO_DOTS%\\gone");
    }

    std::wstring victim_;
    std::unique_ptr<ScopedEnvironment> dots_;
};

TEST_F(PathArgument, ThatCannotBeExpandedWholeFailsAndDoesNothing) {
    struct Row {
        const char* call;
        const char* result;
        const char* failing;  // "<function>: path argument <n>"
    };
    const Row rows[] = {
        {"Lua_CreateDirectory(long)", "false", "Lua_CreateDirectory: path argument 1"},
        {"Lua_CopyFile(long, dir .. '\\\\copy.txt')", "false", "Lua_CopyFile: path argument 1"},
        {"Lua_CopyFile(victim, long)", "false", "Lua_CopyFile: path argument 2"},
        {"Lua_MoveFile(long, dir .. '\\\\moved.txt')", "false", "Lua_MoveFile: path argument 1"},
        {"Lua_RenameFile(long, dir .. '\\\\renamed.txt')", "false", "Lua_RenameFile: path argument 1"},
        {"Lua_DeleteFile(long)", "false", "Lua_DeleteFile: path argument 1"},
        {"Lua_DeleteFileEx(long)", "false", "Lua_DeleteFileEx: path argument 1"},
        {"Lua_DelFileRecursive(long)", "nil", "Lua_DelFileRecursive: path argument 1"},
        {"Lua_DelFileRecursiveEx(long, function() calls = calls + 1 end)", "nil",
         "Lua_DelFileRecursiveEx: path argument 1"},
        {"Lua_DeleteFileAfterReboot(long)", "false", "Lua_DeleteFileAfterReboot: path argument 1"},
        {"Lua_GetTempFileName(long, 'pre')", "nil", "Lua_GetTempFileName: path argument 1"},
        {"Lua_ExtractResource('LUA', 'GLOBAL_VAR.LUAC', long)", "false", "Lua_ExtractResource: path argument 3"},
        {"Lua_UnCompress7z('APP.7Z', long)", "false", "Lua_UnCompress7z: path argument 2"},
        {"Lua_UnCompress7z(long, dir, true)", "false", "Lua_UnCompress7z: path argument 1"},
    };
    MessageBoxCapture boxes;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        trace_.Clear();
        EXPECT_EQ(Value(std::string("calls = 0 return ") + row.call), row.result);
        EXPECT_TRUE(trace_.Contains(L"C++ exception in " + Utf8ToWide(row.failing) + L" cannot be expanded whole"));
        EXPECT_EQ(ReadFileText(victim_), "victim");
        EXPECT_EQ(Value("return calls"), "0");
        for (const wchar_t* made : {L"copy.txt", L"moved.txt", L"renamed.txt"}) EXPECT_FALSE(Exists(Path(made)));
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    // The same calls on the victim's own name do act: the rows above fail for the expansion alone.
    EXPECT_EQ(Value("return Lua_CopyFile(victim, dir .. '\\\\copy.txt')"), "true");
    EXPECT_EQ(Value("return Lua_DelFileRecursive(victim)"), "nil");
    EXPECT_FALSE(Exists(victim_));
}

TEST_F(SystemQueries, RegVarByCsidlDefinesTheFolderVariables) {
    struct Row {
        const wchar_t* name;
        int csidl;
    };
    for (const Row& row : {Row{L"RAVLO_DESKTOP", 16}, Row{L"RAVLO_COMMPROGRAMS", 23}, Row{L"RAVLO_APPDATA_USER", 26},
                           Row{L"RAVLO_APPDATA_ALLUSER", 35}}) {
        SCOPED_TRACE(WideToUtf8(row.name));
        ScopedEnvironment unset(row.name, nullptr);
        EXPECT_EQ(Value("return Lua_RegVarByCSIDL(" + Quote(row.name) + ", '" + std::to_string(row.csidl) + "')"),
                  "true");
        EXPECT_EQ(EnvironmentValue(row.name), SpecialFolder(row.csidl));
        EXPECT_EQ(Value("return Lua_ExpandEnv('%" + WideToUtf8(row.name) + "%')"),
                  WideToUtf8(SpecialFolder(row.csidl)));
    }
}

TEST_F(SystemQueries, RegVarByCsidlFailuresAreTraced) {
    EXPECT_EQ(Value("return Lua_RegVarByCSIDL('RAVLO_BAD', 9999)"), "false");
    EXPECT_EQ(EnvironmentValue(L"RAVLO_BAD"), L"<unset>");
    const std::vector<std::wstring> lines = trace_.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], L"qv SHGetSpecialFolderPathW csidl=9999 failed!\r\n");
    EXPECT_EQ(lines[1].rfind(L"qv qv file:", 0), 0u);
    EXPECT_EQ(lines[2].rfind(L"qv qv line:", 0), 0u);
    EXPECT_EQ(lines[3].rfind(L"qv qv err:", 0), 0u);

    trace_.Clear();
    EXPECT_EQ(Value("return Lua_RegVarByCSIDL('', 16)"), "false");
    EXPECT_TRUE(trace_.Contains(L"SetEnvironmentVariableW failed!qv file:"));
}

std::wstring ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

TEST_F(SystemQueries, ModuleFileNameOfTheProgramOrANamedModule) {
    const std::string self = WideToUtf8(ModulePath(nullptr));
    EXPECT_EQ(Value("return Lua_GetModuleFileName()"), self);
    EXPECT_EQ(Value("return Lua_GetModuleFileName('kernel32.dll')"),
              WideToUtf8(ModulePath(GetModuleHandleW(L"kernel32"))));
    EXPECT_EQ(Value("return Lua_GetModuleFileName('shell32')"), WideToUtf8(ModulePath(GetModuleHandleW(L"shell32"))));
    EXPECT_NE(Value("return Lua_GetModuleFileName('kernel32.dll')"), self);
    EXPECT_EQ(Value("return Lua_GetModuleFileName('not-loaded.dll')"), self);
    EXPECT_EQ(Value("return Lua_GetModuleFileName(nil)"), self);
}

TEST_F(SystemQueries, TempPathIsTheLocalApplicationDataFolder) {
    std::wstring expected = SpecialFolder(CSIDL_LOCAL_APPDATA);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Value("return Lua_GetTempPath()"), WideToUtf8(expected));
    EXPECT_NE(expected.back(), L'\\');
}

// A child run whose command line holds a plain option and a quoted one with a blank; the child
// writes the entries it got, one a line, for this test to read.
TEST_F(SystemQueries, CommandLineArgvSplitsLikeThePlatform) {
    const std::wstring out = Path(L"argv.txt");
    ASSERT_EQ(
        RunThisProgram(L"CommandLineChild.DISABLED_WriteArgv", L"/plain \"with blank\"", {{L"RAVLO_ARGV_OUT", out}}),
        0u);
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    EXPECT_EQ(ReadFileText(out), WideToUtf8(exe) +
                                     "\n--gtest_also_run_disabled_tests\n"
                                     "--gtest_filter=CommandLineChild.DISABLED_WriteArgv\n/plain\nwith blank\n");
}

TEST(CommandLineChild, DISABLED_WriteArgv) {
    wchar_t out[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"RAVLO_ARGV_OUT", out, MAX_PATH), 0u);
    ravlo::test::TestEngine engine;
    const SnippetResult result = RunLua(engine,
                                        "local argv = Lua_GetCommandLineArgv() "
                                        "return table.concat(argv, '\\n') .. '\\n'");
    ASSERT_TRUE(result.ok) << result.error;
    WriteFileText(out, result.value);
}

struct BoxCase {
    const char* name;
    const char* arguments;
    const wchar_t* text;
    const wchar_t* caption;
    UINT type;
};

class MsgBox : public SystemQueries, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MsgBox, ShapeFollowsTheArgumentCount) {
    MessageBoxCapture boxes({IDCANCEL});
    EXPECT_EQ(Value(std::string("return Lua_MsgBox(") + GetParam().arguments + ")"), "2") << "the button pressed";
    const std::vector<ShownBox> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, GetParam().text);
    EXPECT_EQ(shown[0].caption, GetParam().caption);
    EXPECT_EQ(shown[0].type, GetParam().type);
}

const BoxCase kBoxCases[] = {
    {"NoArgument", "", L"", L"", MB_OK},
    {"TextOnly", "'关闭程序'", L"关闭程序", L"", MB_OK},
    {"TextAndCaption", "'text', 'caption'", L"text", L"caption", MB_OK},
    {"TextCaptionAndStyle", "'text', 'caption', 1 + 48 + 65536", L"text", L"caption",
     MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND},
    {"NilStyleIsZero", "'text', 'caption', nil", L"text", L"caption", MB_OK},
    {"FourArgumentsShowAnEmptyBox", "'text', 'caption', 1, 'more'", L"", L"", MB_OK},
};

INSTANTIATE_TEST_SUITE_P(Table, MsgBox, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemQueries, MsgBoxReturnsWhatTheBoxReturns) {
    MessageBoxCapture boxes({IDOK, 0});
    EXPECT_EQ(Value("return Lua_MsgBox('a')"), "1");
    EXPECT_EQ(Value("return Lua_MsgBox('b')"), "0");
}

}  // namespace
}  // namespace ravlo::test
