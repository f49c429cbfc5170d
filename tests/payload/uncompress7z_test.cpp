// Lua_UnCompress7z as the scripts call it: argument rules, sources, destination, callbacks and
// the traces that report each outcome.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "common/unique_handle.h"
#include "script/script_engine.h"
#include "tests/payload/payload_fixtures.h"
#include "tests/support/child_run.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_capture.h"

namespace {

using ravlo::test::Exists;
using ravlo::test::LuaString;
using ravlo::test::ReadFileText;
using ravlo::test::RunLua;
using ravlo::test::ScratchDir;
using ravlo::test::TraceCapture;

// Runs `code` with `dest` bound to the Lua variable dest; returns the first result as text.
std::string Call(VellScriptEngine& engine, const std::wstring& dest, const std::string& code) {
    const auto result = RunLua(engine, "local dest = " + LuaString(dest) + "\n" + code);
    EXPECT_TRUE(result.ok) << result.error;
    return result.value;
}

class UnCompress7z : public ::testing::Test {
protected:
    ravlo::test::TestEngine engine;
    ScratchDir dest;
    TraceCapture trace;
};

struct CountCase {
    const char* name;
    const char* call;
};

class ArgumentCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ArgumentCount, OutsideTwoToFiveDoesNothingAndSucceeds) {
    ravlo::test::TestEngine engine;
    ScratchDir dest;
    TraceCapture trace;
    EXPECT_EQ(Call(engine, dest.Path(), std::string("return ") + GetParam().call), "true");
    EXPECT_EQ(ravlo::test::CountEntries(dest.Path()), 0u);
    EXPECT_TRUE(trace.Contains(L"UnCompress successful."));
    EXPECT_FALSE(trace.Contains(L"UnCompress APP.7Z"));
}

const CountCase kCounts[] = {
    {"None", "Lua_UnCompress7z()"},
    {"One", "Lua_UnCompress7z('APP.7Z')"},
    {"Six", "Lua_UnCompress7z('APP.7Z', dest, false, nil, nil, 1)"},
};

INSTANTIATE_TEST_SUITE_P(Table, ArgumentCount, ::testing::ValuesIn(kCounts),
                         [](const auto& info) { return std::string(info.param.name); });

// A number, a numeric string (any form Lua reads as a number) and the low 16 bits of a larger
// number all name the integer resource; other text names a resource by name.
struct SourceCase {
    const char* name;
    const char* source;
    const wchar_t* expectedFile;
    const wchar_t* tracedName;  // only a named resource is traced with its name
};

class ResourceSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ResourceSource, SelectsTheResource) {
    ravlo::test::TestEngine engine;
    ScratchDir dest;
    TraceCapture trace;
    EXPECT_EQ(Call(engine, dest.Path(), std::string("return Lua_UnCompress7z(") + GetParam().source + ", dest)"), "true");
    EXPECT_TRUE(Exists(dest / GetParam().expectedFile));
    if (GetParam().tracedName != nullptr) {
        EXPECT_TRUE(trace.Contains(L"UnCompress " + std::wstring(GetParam().tracedName) + L" to " + dest.Path() + L" ."));
    } else {
        EXPECT_FALSE(trace.Contains(L" to " + dest.Path()));
    }
    EXPECT_TRUE(trace.Contains(L"UnCompress successful."));
}

const SourceCase kSources[] = {
    {"Number", "101", L"id101.txt", nullptr},
    {"NumericString", "'101'", L"id101.txt", nullptr},
    {"HexString", "'0x65'", L"id101.txt", nullptr},
    {"LowSixteenBits", "65536 + 101", L"id101.txt", nullptr},
    {"Name", "'APP.7Z'", L"a\\b\\c\\deep.txt", L"APP.7Z"},
    {"NameInAnyCase", "'app.7z'", L"a\\b\\c\\deep.txt", L"app.7z"},
};

INSTANTIATE_TEST_SUITE_P(Table, ResourceSource, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the boolean true reads a file; with anything else the same text names a resource. The
// current folder holds a file named like the resource, with other contents.
struct IsFileCase {
    const char* name;
    const char* isFile;
    bool fromFile;
};

class IsFileFlag : public ::testing::TestWithParam<IsFileCase> {};

TEST_P(IsFileFlag, OnlyTrueSelectsTheFile) {
    ravlo::test::TestEngine engine;
    ScratchDir dest, cwd(L"cwd");
    ASSERT_TRUE(CopyFileW(ravlo::test::FixtureArchive(L"alt.7z").c_str(), (cwd / L"APP.7Z").c_str(), FALSE));
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(cwd.Path().c_str());
    const std::string value =
        Call(engine, dest.Path(), std::string("return Lua_UnCompress7z('APP.7Z', dest, ") + GetParam().isFile + ")");
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(value, "true");
    EXPECT_EQ(Exists(dest / L"alt.txt"), GetParam().fromFile);
    EXPECT_EQ(Exists(dest / L"a\\b\\c\\deep.txt"), !GetParam().fromFile);
}

const IsFileCase kIsFile[] = {
    {"True", "true", true},   {"One", "1", false},       {"TextTrue", "'true'", false},
    {"False", "false", false}, {"Nil", "nil", false},    {"Table", "{}", false},
};

INSTANTIATE_TEST_SUITE_P(Table, IsFileFlag, ::testing::ValuesIn(kIsFile),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnCompress7z, MissingDestinationFailsAndIsNotCreated) {
    const std::wstring missing = dest / L"not\\there";
    EXPECT_EQ(Call(engine, missing, "return Lua_UnCompress7z('APP.7Z', dest)"), "false");
    EXPECT_FALSE(Exists(missing));
    EXPECT_FALSE(Exists(dest / L"not"));
    EXPECT_TRUE(trace.Contains(L"Fun:Lua_UnCompress7z, Description:" + missing + L" it's not exists!"));
}

TEST_F(UnCompress7z, DestinationEnvironmentReferencesAreExpanded) {
    CreateDirectoryW((dest / L"x").c_str(), nullptr);
    SetEnvironmentVariableW(L"RAVLO_PAYLOAD_TEST", dest.Path().c_str());
    EXPECT_EQ(Call(engine, L"", "return Lua_UnCompress7z('APP.7Z', '%RAVLO_PAYLOAD_TEST%\\\\x')"), "true");
    SetEnvironmentVariableW(L"RAVLO_PAYLOAD_TEST", nullptr);
    EXPECT_TRUE(Exists(dest / L"x\\a\\b\\c\\deep.txt"));
    EXPECT_TRUE(trace.Contains(L"UnCompress APP.7Z to " + dest.Path() + L"\\x ."));
}

TEST_F(UnCompress7z, ReportsMissingSourcesAndBadArchives) {
    struct Case {
        const char* call;
        const wchar_t* trace;
    };
    const std::wstring missingFile = dest / L"none.7z";
    const Case cases[] = {
        {"Lua_UnCompress7z('NOPE.7Z', dest)", L"Fun:Lua_UnCompress7z ,LoadResource failed!"},
        {"Lua_UnCompress7z(7, dest)", L"Fun:Lua_UnCompress7z ,LoadResource failed!"},
        {"Lua_UnCompress7z(dest .. '\\\\none.7z', dest, true)", L"it's not exists!"},
        {"Lua_UnCompress7z('JUNK.7Z', dest)", L"Fun:Lua_UnCompress7z, Description: UnCompress failed.!"},
        {"Lua_UnCompress7z('UNKNOWN.7Z', dest)", L"Description: block 0 uses method 00040109 (encrypted or unknown)"},
        {"Lua_UnCompress7z(dest, dest, true)", L"Fun:Lua_UnCompress7z, Description: UnCompress failed.!"},
    };
    for (const Case& c : cases) {
        trace.Clear();
        EXPECT_EQ(Call(engine, dest.Path(), std::string("return ") + c.call), "false") << c.call;
        EXPECT_TRUE(trace.Contains(c.trace)) << c.call;
        EXPECT_FALSE(trace.Contains(L"UnCompress successful.")) << c.call;
    }
    EXPECT_TRUE(trace.Contains(L"UnCompress " + dest.Path() + L" to "));  // a folder given as the file
    EXPECT_EQ(ravlo::test::CountEntries(dest.Path()), 0u);
}

// A NUL inside a name: the platform would read the resource name, the archive's path or the folder
// only up to the NUL and act on that. Refused, with a trace naming the argument; nothing extracted.
TEST_F(UnCompress7z, NamesWithANulAreRefused) {
    struct Row {
        std::string call;
        int argument;
    };
    const std::string archive = LuaString(ravlo::test::FixtureArchive(L"app.7z"));
    for (const Row& row : {Row{"Lua_UnCompress7z('APP.7Z\\0x', dest)", 1},
                           Row{"Lua_UnCompress7z(" + archive + " .. '\\0x', dest, true)", 1},
                           Row{"Lua_UnCompress7z('APP.7Z', dest .. '\\0x')", 2}}) {
        SCOPED_TRACE(row.call);
        trace.Clear();
        EXPECT_EQ(Call(engine, dest.Path(), "return " + row.call), "false");
        EXPECT_TRUE(trace.Contains(L"Fun:Lua_UnCompress7z, Description:argument " + std::to_wstring(row.argument) +
                                   L" holds a NUL character, refused!\r\n"));
        EXPECT_FALSE(trace.Contains(L"UnCompress successful."));
        EXPECT_EQ(ravlo::test::CountEntries(dest.Path()), 0u);
    }
}

// A device name given as the archive passes the existence test, and a read from it may never end
// (a serial port, a pipe): only a file on a disk is read. Wine takes a device name with an
// extension, in any folder, as the device too.
TEST_F(UnCompress7z, DevicesAreNeverReadAsArchives) {
    for (const char* source : {"'NUL'", "'nul.7z'", "dest .. '\\\\NUL.7z'"}) {
        SCOPED_TRACE(source);
        trace.Clear();
        EXPECT_EQ(Call(engine, dest.Path(), std::string("return Lua_PathFileExists(") + source + ")"), "true")
            << "the device passes the existence test";
        EXPECT_EQ(Call(engine, dest.Path(), std::string("return Lua_UnCompress7z(") + source + ", dest, true)"),
                  "false");
        EXPECT_TRUE(trace.Contains(L"is not a file on a disk, refused!\r\n"));
        EXPECT_TRUE(trace.Contains(L"Fun:Lua_UnCompress7z, Description: UnCompress failed.!"));
        EXPECT_EQ(ravlo::test::CountEntries(dest.Path()), 0u);
    }
}

TEST_F(UnCompress7z, ArchiveOfFoldersOnlyCreatesThem) {
    EXPECT_EQ(Call(engine, dest.Path(), "return Lua_UnCompress7z('DIRS.7Z', dest)"), "true");
    EXPECT_TRUE(GetFileAttributesW((dest / L"d1\\d2").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(Exists(dest / L"d3"));
    EXPECT_EQ(ravlo::test::CountEntries(dest.Path()), 3u);
}

// A link stored in the archive is refused: the entries before it stay, nothing of it or after it
// is written.
TEST_F(UnCompress7z, RefusesLinkEntries) {
    EXPECT_EQ(Call(engine, dest.Path(), "return Lua_UnCompress7z('LINK.7Z', dest)"), "false");
    EXPECT_EQ(ReadFileText(dest / L"1_plain.txt"), "plain\r\n");
    EXPECT_FALSE(Exists(dest / L"2_link"));
    EXPECT_FALSE(Exists(dest / L"3_after.txt"));
    EXPECT_TRUE(trace.Contains(L"Description: entry 2_link is a link, not extracted!"));
}

// Existing read-only targets are replaced; the archive's own read-only attribute is applied.
TEST_F(UnCompress7z, ReplacesReadOnlyTargets) {
    for (const wchar_t* name : {L"ro.txt", L"rw.txt"}) {
        ravlo::test::WriteFileText(dest / name, "old");
        SetFileAttributesW((dest / name).c_str(), FILE_ATTRIBUTE_READONLY);
    }
    EXPECT_EQ(Call(engine, dest.Path(), "return Lua_UnCompress7z('READONLY.7Z', dest)"), "true");
    EXPECT_EQ(ReadFileText(dest / L"ro.txt"), "archived read-only\r\n");
    EXPECT_EQ(ReadFileText(dest / L"rw.txt"), "archived writable\r\n");
    EXPECT_TRUE(GetFileAttributesW((dest / L"ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(GetFileAttributesW((dest / L"rw.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW((dest / L"ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Callbacks are taken from the top: a function at 4 is onFileDone unless a non-function sits at 5.
struct CallbackCase {
    const char* name;
    const char* args;
    bool called;
};

class CallbackPosition : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(CallbackPosition, DecidesWhetherOnFileDoneRuns) {
    ravlo::test::TestEngine engine;
    ScratchDir dest;
    const std::string code = "local seen = {}\n"
                             "local function done(path) seen[#seen + 1] = path end\n"
                             "local function failed(path, code) return 2 end\n"
                             "local ok = Lua_UnCompress7z('LOCK.7Z', dest" + std::string(GetParam().args) + ")\n"
                             "return tostring(ok) .. ' ' .. table.concat(seen, '|')";
    const std::string expected =
        GetParam().called ? "true " + ravlo::WideToUtf8(dest / L"1_first.txt") + "|" +
                                ravlo::WideToUtf8(dest / L"2_locked.txt") + "|" + ravlo::WideToUtf8(dest / L"3_later.txt")
                          : "true ";
    EXPECT_EQ(Call(engine, dest.Path(), code), expected);
    EXPECT_TRUE(Exists(dest / L"3_later.txt"));
}

const CallbackCase kCallbacks[] = {
    {"FourthOfFour", ", false, done", true},
    {"FourthOfFiveWithFunctionAtFive", ", false, done, failed", true},
    {"FourthOfFiveWithNilAtFive", ", false, done, nil", false},
    {"FourthOfFiveWithNumberAtFive", ", false, done, 0", false},
    {"FunctionAtThree", ", done", false},
    {"NoCallbacks", "", false},
};

INSTANTIATE_TEST_SUITE_P(Table, CallbackPosition, ::testing::ValuesIn(kCallbacks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnCompress7z, OnFileDoneGetsTheUtf8FullPathOfEveryFile) {
    const std::string code = "local seen = {}\n"
                             "local ok = Lua_UnCompress7z('APP.7Z', dest, false, function(p) seen[#seen + 1] = p end)\n"
                             "table.sort(seen)\n"
                             "return tostring(ok) .. ' ' .. #seen .. ' ' .. seen[#seen]";
    // 22 files in the tree (folders get no call); the last in byte order is the Korean name.
    EXPECT_EQ(Call(engine, dest.Path(), code),
              "true 22 " + ravlo::WideToUtf8(dest / L"\u6570\u636e\\\uc124\uc815.ini"));
}

// A target held open without write sharing: what onCreateError answers decides.
struct LockCase {
    const char* name;
    const char* callback;  // Lua expression for argument 5, or empty for none
    const char* result;
    const char* lockedContent;  // what the locked path holds afterwards
    bool later;                 // the entry after it was written
    bool doneForLocked;         // onFileDone was called for the locked path
};

class LockedTarget : public ::testing::TestWithParam<LockCase> {};

// Splits "a\nb\nc" at the line feeds.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

TEST_P(LockedTarget, FollowsTheCallbacksAnswer) {
    ravlo::test::TestEngine engine;
    ScratchDir dest;
    const std::wstring locked = dest / L"2_locked.txt";
    ravlo::test::WriteFileText(locked, "old content");
    ravlo::unique_hfile holder(CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    std::string code = "local done, errors = {}, {}\n"
                       "local function onDone(path) done[#done + 1] = path end\n"
                       "local ok = Lua_UnCompress7z('LOCK.7Z', dest, false, onDone";
    code += *GetParam().callback ? std::string(", ") + GetParam().callback : std::string();
    code += ")\nreturn tostring(ok) .. '\\n' .. table.concat(done, '|') .. '\\n' .. table.concat(errors, '|')";
    const std::vector<std::string> lines = Lines(Call(engine, dest.Path(), code));
    holder.reset();
    ASSERT_EQ(lines.size(), 3u);

    const std::string first = ravlo::WideToUtf8(dest / L"1_first.txt");
    const std::string lockedUtf8 = ravlo::WideToUtf8(locked);
    EXPECT_EQ(lines[0], GetParam().result);
    std::string done = first;
    if (GetParam().doneForLocked) done += "|" + lockedUtf8;
    if (GetParam().later) done += "|" + ravlo::WideToUtf8(dest / L"3_later.txt");
    EXPECT_EQ(lines[1], done);
    // onCreateError saw the full path and the sharing violation (32), once per failed creation.
    EXPECT_EQ(lines[2], *GetParam().callback ? lockedUtf8 + ":32" : "");
    EXPECT_EQ(ReadFileText(locked), GetParam().lockedContent);
    EXPECT_EQ(Exists(dest / L"3_later.txt"), GetParam().later);
    EXPECT_EQ(ReadFileText(dest / L"1_first.txt"), "first\r\n");
}

#define RECORD "errors[#errors + 1] = path .. ':' .. code; "
const LockCase kLocks[] = {
    {"RetryAfterMovingAway", "function(path, code) " RECORD "os.rename(path, path .. '.old'); return 0 end", "true",
     "new content\r\n", true, true},
    {"RetryStillLocked", "function(path, code) " RECORD "return 0 end", "false", "old content", false, false},
    {"Skip", "function(path, code) " RECORD "return 1 end", "true", "old content", true, false},
    {"GiveUp", "function(path, code) " RECORD "return 2 end", "false", "old content", false, false},
    {"NonNumberAnswerRetries", "function(path, code) " RECORD "os.rename(path, path .. '.old'); return 'x' end", "true",
     "new content\r\n", true, true},
    {"NoCallback", "", "false", "old content", false, false},
};
#undef RECORD

INSTANTIATE_TEST_SUITE_P(Table, LockedTarget, ::testing::ValuesIn(kLocks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnCompress7z, SkippingTheLastFileStillSucceeds) {
    const std::wstring locked = dest / L"2_locked.txt";
    ravlo::test::WriteFileText(locked, "old content");
    ravlo::unique_hfile holder(CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(Call(engine, dest.Path(), "return Lua_UnCompress7z('LASTLOCK.7Z', dest, false, nil, function() return 1 end)"),
              "true");
    holder.reset();
    EXPECT_EQ(ReadFileText(locked), "old content");
    EXPECT_TRUE(trace.Contains(L"UnCompress successful."));
}

// The payload is exchanged back in a copy: the loaded image keeps its stored bytes, so every
// later use (a second extraction, a copy of the resource) sees the same archive.
TEST_F(UnCompress7z, EveryUseSeesTheSameArchiveAndTheImageIsLeftAlone) {
    ScratchDir second(L"second");
    EXPECT_EQ(Call(engine, dest.Path(), "return Lua_UnCompress7z('APP.7Z', dest)"), "true");
    EXPECT_EQ(Call(engine, second.Path(), "return Lua_UnCompress7z('APP.7Z', dest)"), "true");
    EXPECT_EQ(ravlo::test::CompareTrees(ravlo::test::FixtureTree(), second.Path()), std::vector<std::string>{});

    const HMODULE self = GetModuleHandleW(nullptr);
    const HRSRC stored = FindResourceW(self, L"APP.7Z", L"_7Z");
    const HRSRC original = FindResourceW(self, L"APP.7Z", L"FIXTURE");
    ASSERT_TRUE(stored && original);
    const auto* s = static_cast<const unsigned char*>(LockResource(LoadResource(self, stored)));
    const auto* o = static_cast<const unsigned char*>(LockResource(LoadResource(self, original)));
    ASSERT_EQ(SizeofResource(self, stored), SizeofResource(self, original));
    EXPECT_EQ(s[0], o[1]);
    EXPECT_EQ(s[1], o[0]);
    EXPECT_EQ(0, memcmp(s + 2, o + 2, SizeofResource(self, stored) - 2));

    // A copy of the resource made afterwards is the archive itself, and extracts like it.
    ScratchDir third(L"third");
    const std::wstring copy = dest / L"copy.7z";
    EXPECT_EQ(Call(engine, copy, "return Lua_ExtractResource('_7Z', 'APP.7Z', dest)"), "true");
    EXPECT_EQ(ravlo::test::ReadBytes(copy), ravlo::test::ReadBytes(ravlo::test::FixtureArchive(L"app.7z")));
    EXPECT_EQ(Call(engine, third.Path(), "return Lua_UnCompress7z(" + LuaString(copy) + ", dest, true)"), "true");
    EXPECT_EQ(ravlo::test::CompareTrees(ravlo::test::FixtureTree(), third.Path()), std::vector<std::string>{});
}

TEST_F(UnCompress7z, LeavesTheArgumentsAndReturnsOneResult) {
    const std::string code = "local function f() end\n"
                             "local n = select('#', Lua_UnCompress7z('APP.7Z', dest, false, f, f))\n"
                             "return n";
    EXPECT_EQ(Call(engine, dest.Path(), code), "1");
}

// An error raised in a callback goes to the error report, which ends the process: so each row
// runs in a child run of this program, where 2_locked.txt is held open without write sharing. The
// callback raises at its first call: one report, naming the error and, in its call stack, the
// extraction; no entry after it is written, the call never returns and the program never goes on.
struct CallbackErrorCase {
    const char* name;
    const wchar_t* failing;  // the callback that raises
    const char* calls;       // what the callbacks recorded before the error (paths relative to dest)
};

class CallbackError : public ::testing::TestWithParam<CallbackErrorCase> {};

TEST_P(CallbackError, EndsInOneReportAndNothingAfterIt) {
    ScratchDir dir(L"cberr");
    const std::wstring dest = dir / L"dest";
    ravlo::test::MakeDirs(dest);
    ravlo::test::WriteFileText(dest + L"\\2_locked.txt", "old content");
    const DWORD code = ravlo::test::RunThisProgram(L"CallbackErrorChild.DISABLED_Extract", L"",
                                                   {{L"RAVLO_CHILD_DIR", dir.Path()}, {L"RAVLO_FAILING", GetParam().failing}});
    EXPECT_EQ(code, 0u) << "the report ends the process with exit code 0";

    std::string calls = GetParam().calls;
    for (size_t at; (at = calls.find('@')) != std::string::npos;) calls.replace(at, 1, ravlo::WideToUtf8(dest) + "\\");
    EXPECT_EQ(ReadFileText(dir / L"calls.txt"), calls);
    const std::vector<ravlo::test::ShownBox> boxes = ravlo::test::RecordedBoxes(dir.Path());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L":-( 杯具，脚本执行时发生错误");
    const std::wstring first = std::wstring(GetParam().failing) + L" failed\n      <call stack>\n";
    EXPECT_EQ(boxes[0].text.substr(0, first.size()), first);
    EXPECT_NE(boxes[0].text.find(L"\n--  | Lua_UnCompress7z() : line -1 [=[C] : line -1]\n"), std::wstring::npos)
        << "the report comes from inside the extraction";

    EXPECT_EQ(ReadFileText(dest + L"\\1_first.txt"), "first\r\n");
    EXPECT_EQ(ReadFileText(dest + L"\\2_locked.txt"), "old content");
    EXPECT_FALSE(Exists(dest + L"\\3_later.txt")) << "an entry after the error was written";
    EXPECT_FALSE(Exists(dir / L"after.txt")) << "the program went on after the report";
}

const CallbackErrorCase kCallbackErrors[] = {
    {"OnFileDone", L"onFileDone", "done @1_first.txt\n"},
    {"OnCreateError", L"onCreateError", "done @1_first.txt\nerror @2_locked.txt 32\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, CallbackError, ::testing::ValuesIn(kCallbackErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallbackErrorChild, DISABLED_Extract) {
    const std::wstring dir = ravlo::test::EnvironmentText(L"RAVLO_CHILD_DIR");
    ASSERT_FALSE(dir.empty());
    ravlo::test::RecordIntoFolder(dir);
    const ravlo::unique_hfile holder(CreateFileW((dir + L"\\dest\\2_locked.txt").c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    ravlo::test::TestEngine engine;
    engine.SetGlobalString("dir", dir);
    engine.SetGlobalString("failing", ravlo::test::EnvironmentText(L"RAVLO_FAILING"));
    RunLua(engine, R"(
        local function record(text) local f = io.open(dir .. '\\calls.txt', 'ab') f:write(text, '\n') f:close() end
        local function onDone(path)
            record('done ' .. path)
            if failing == 'onFileDone' then error('onFileDone failed', 0) end
        end
        local function onError(path, code)
            record('error ' .. path .. ' ' .. code)
            if failing == 'onCreateError' then error('onCreateError failed', 0) end
            return 1
        end
        local ok = Lua_UnCompress7z('LOCK.7Z', dir .. '\\dest', false, onDone, onError)
        record('returned ' .. tostring(ok))
    )");
    ravlo::test::WriteFileText(dir + L"\\after.txt", "returned");
    FAIL() << "the callback's error did not end the process";
}

}  // namespace
