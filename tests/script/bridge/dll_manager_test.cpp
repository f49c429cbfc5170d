// DllManager, GLibTab and lib:Get with system libraries and copies of the test library.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/system_code.h"
#include "common/unique_handle.h"
#include "script/script_engine.h"
#include "tests/script/bridge/echo_library.h"
#include "tests/script/bridge/lua_cases.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_capture.h"

namespace {

using ravlo::test::LuaCase;
using ravlo::test::LuaLiteral;
using ravlo::test::RunLua;

// Each parameter is one LuaCase, a snippet and its expected text, run against its own engine.
class LibrarySnippets : public ::testing::TestWithParam<LuaCase> {};

// Each case builds its own engine, so values cached in GLibTab by one snippet never reach another.
TEST_P(LibrarySnippets, Snippet) {
    ravlo::test::TestEngine engine;
    ravlo::test::ExpectLuaCase(engine, GetParam());
}

// Upvalues of a callable returned by Get: result type | cdecl flag | type of the address.
#define UPVALUES(getArgs)                                                                                \
    "local f = GLibTab.kernel32:Get(" getArgs ") local _, t = debug.getupvalue(f, 1) "                  \
    "local _, c = debug.getupvalue(f, 2) local _, p = debug.getupvalue(f, 3) "                          \
    "return tostring(t) .. '|' .. tostring(c) .. '|' .. type(p)"

// In the Upvalues rows, Get is called as a method, so self and the export name fill the first two
// positions. With exactly one more argument it becomes the result type and the flag is nil. With
// two or more, the result type and flag are taken from the last two: 'a','b','c' fills positions
// three to five, which gives b|c, and 'a','uint',nil gives uint|nil.
const LuaCase kLibraryCases[] = {
    // System exports, the edge cases the scripts rely on
    {"SleepWithoutResultType", "local v, e = GLibTab.kernel32:Get('Sleep')(10) return tostring(v) .. ' ' .. type(e)", "nil number"},
    {"CallGivesTwoResults", "return select('#', GLibTab.kernel32:Get('Sleep')(0))", "2"},
    {"VoidMeansNoValue", "local f = GLibTab.shell32:Get('SHChangeNotify', 'void') local v, e = f(134217728, 3, 0, 0) "
                         "return tostring(v) .. ' ' .. type(e)", "nil number"},
    {"lstrlenWOfWString", "return GLibTab.Kernel32:Get('lstrlenW', 'int')(WString.New(nil, 'abc'))", "3"},
    {"lstrlenWOfChinese", "return GLibTab.Kernel32:Get('lstrlenW', 'int')(WString.New(nil, '\xE4\xB8\xAD\xE6\x96\x87'))", "2"},
    {"lstrlenAOfLuaString", "return GLibTab.Kernel32:Get('lstrlenA', 'int')('abc')", "3"},
    {"lstrlenAOfUtf8Bytes", "return GLibTab.Kernel32:Get('lstrlenA', 'int')('\xE4\xB8\xAD')", "3"},
    {"lstrlenAOfAString", "return GLibTab.Kernel32:Get('lstrlenA', 'int')(AString.New(10, 'abcd'))", "4"},
    {"lstrlenAOfNil", "return GLibTab.Kernel32:Get('lstrlenA', 'int')(nil)", "0"},
    {"MissingExport", "local f, e = GLibTab.kernel32:Get('NoSuchExport', 'int') return tostring(f) .. ' ' .. e", "nil 127"},
    {"NumberAsExportName", "local f, e = GLibTab.kernel32:Get(5, 'int') return tostring(f) .. ' ' .. e", "nil 127"},
    {"ExportNameIsCaseSensitive", "return tostring((GLibTab.kernel32:Get('sleep')))", "nil"},
    {"GetGivesCallableAndZero", "local f, z = GLibTab.kernel32:Get('GetTickCount') return type(f) .. ' ' .. z", "function 0"},
    {"GetOnNilLibrary", "local f, e = GLibTab.kernel32.Get(nil, 'x') return tostring(f) .. '|' .. e", "nil|hModule is nil"},
    {"GetOnForeignUserdata", "local f, e = GLibTab.kernel32.Get(RawBuffer.New(4), 'Sleep') return tostring(f) .. '|' .. e", "nil|hModule is nil"},
    // Upvalues of the callable, by argument count
    {"UpvaluesNameOnly", UPVALUES("'GetTickCount'"), "nil|nil|userdata"},
    {"UpvaluesResultType", UPVALUES("'GetTickCount', 'int'"), "int|nil|userdata"},
    {"UpvaluesTypeAndFlag", UPVALUES("'GetTickCount', 'int', true"), "int|true|userdata"},
    {"UpvaluesNilTypeAndFlag", UPVALUES("'GetTickCount', nil, 1"), "nil|1|userdata"},
    {"UpvaluesFiveArguments", UPVALUES("'GetTickCount', 'a', 'b', 'c'"), "b|c|userdata"},
    {"UpvaluesSixArguments", UPVALUES("'GetTickCount', 'a', 'b', 'c', 'd'"), "c|d|userdata"},
    {"UpvaluesTrailingNil", UPVALUES("'GetTickCount', 'a', 'uint', nil"), "uint|nil|userdata"},
    {"FiveArgumentsSelectResultType", "return GLibTab.kernel32:Get('GetCurrentProcessId', 'x', 'int', false)() > 0", "true"},
    // GLibTab
    {"LoadsAndCaches", "local a = GLibTab.kernel32 return tostring(rawequal(a, rawget(GLibTab, 'kernel32'))) .. "
                       "tostring(rawequal(a, GLibTab.kernel32))", "truetrue"},
    {"CachedValueIsDllManager", "return getmetatable(GLibTab.kernel32) == debug.getregistry().DllManagerMetaTable", "true"},
    {"MissingLibraryNotCached", "local a = GLibTab.nosuchlib return tostring(a) .. tostring(rawget(GLibTab, 'nosuchlib'))", "nilnil"},
    {"KeyCaseIsDistinct", "local u = GLibTab.User32 return tostring(rawequal(rawget(GLibTab, 'User32'), u)) .. "
                          "tostring(rawget(GLibTab, 'user32'))", "truenil"},
    {"TwoKeysSameModule", "local a, b = GLibTab.User32, GLibTab.user32 local r = RawBuffer.New(1) "
                          "return tostring(rawequal(a, b)) .. tostring(r.OffsetGetAsUInt32(a, 0) == r.OffsetGetAsUInt32(b, 0))", "falsetrue"},
    {"OtherKeyTypesGiveNil", "return tostring(GLibTab[true]) .. tostring(GLibTab[{}]) .. tostring(GLibTab[print])", "nilnilnil"},
    {"AssignNilReleasesEntry", "local a = GLibTab.kernel32 GLibTab.kernel32 = nil return tostring(rawget(GLibTab, 'kernel32'))", "nil"},
    {"GLibTabMetatable", "local mt = getmetatable(GLibTab) return tostring(mt == debug.getregistry().GlobalLibTableMetaTable) .. "
                         "type(mt.__index) .. tostring(mt.__newindex)", "truefunctionnil"},
    // DllManager
    {"LoadGivesOneValue", "return select('#', DllManager.Load('kernel32'))", "1"},
    {"LoadAsMethod", "return getmetatable(DllManager:Load('kernel32')) == debug.getregistry().DllManagerMetaTable", "true"},
    {"LoadFailure", "local l, e = DllManager.Load('no_such_library_xyz') return tostring(l) .. ' ' .. e", "nil 126"},
    {"LoadWithoutName", "local l, e = DllManager.Load() return tostring(l) .. ' ' .. type(e)", "nil number"},
    {"LoadValueHoldsHandle", "local l = DllManager.Load('kernel32') local k = GLibTab.kernel32 local r = RawBuffer.New(1) "
                             "return r.OffsetGetAsUInt32(l, 0) == r.OffsetGetAsUInt32(k, 0)", "true"},
    {"UnLoadGivesNil", "local l = DllManager.Load('kernel32') return select('#', l:UnLoad()) .. tostring(l:UnLoad())", "1nil"},
    {"UnLoadIgnoresOtherValues", "return tostring(GLibTab.kernel32.UnLoad(RawBuffer.New(4)))", "nil"},
    {"DllManagerMethods", "local mt = debug.getregistry().DllManagerMetaTable "
                          "return type(mt.Get) .. type(mt.UnLoad) .. tostring(rawequal(mt.__index, mt)) .. tostring(mt.__gc)",
     "functionfunctiontruenil"},
    {"ClassTablesInPackageLoaded", "return tostring(package.loaded.DllManager == DllManager and package.loaded.AString == AString and "
                                   "package.loaded.WString == WString and package.loaded.RawBuffer == RawBuffer)", "true"},
};

// Instances are named after the first field of each row.
INSTANTIATE_TEST_SUITE_P(Table, LibrarySnippets, ::testing::ValuesIn(kLibraryCases), ravlo::test::LuaCaseName);

// Two calls in one snippet: SetLastError sets the thread's last error, and the next call's second
// result must still show it.
TEST(GLibTabExports, CurrentProcessIdAndLastError) {
    ravlo::test::TestEngine engine;
    // The second result is the thread's last error as it stands after the call, untouched by the
    // bridge: GetCurrentProcessId leaves the value SetLastError put there.
    const auto run = RunLua(engine,
                            "GLibTab.kernel32:Get('SetLastError')(1234) "
                            "local id, err = GLibTab.Kernel32:Get('GetCurrentProcessId', 'int')() return id .. ' ' .. err");
    ASSERT_TRUE(run.ok) << run.error;
    // The script runs in this process, so the id it returns is this process's id.
    EXPECT_EQ(run.value, std::to_string(GetCurrentProcessId()) + " 1234");
}

// What Get traces when it fails: a missing handle is traced once; a missing export is not traced
// (the failure goes to the debugger output directly).
TEST(GLibTabExports, FailedGetsAndTheirTraces) {
    // The traces field lists every line the run must write, in order; an empty list means the run
    // writes no trace at all.
    struct Row {
        const char* name;
        const char* code;
        const char* value;
        std::vector<std::wstring> traces;
    };
    // NilHandle calls Get with nil in place of a library value; MissingExport reads only the
    // second result, the error number.
    const Row rows[] = {
        {"NilHandle", "local f, e = GLibTab.kernel32.Get(nil, 'x') return e", "hModule is nil",
         {L"qv if (nullptr == phMod)"}},
        {"MissingExport", "return select(2, GLibTab.kernel32:Get('NoSuchExport'))", "127", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own engine and capture, so lines traced for one row cannot appear in
        // the other row's list.
        ravlo::test::TestEngine engine;
        ravlo::test::TraceCapture trace;
        const auto run = RunLua(engine, row.code);
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_EQ(run.value, row.value);
        // The whole list is compared, so one extra trace line fails the row just as a missing one
        // does.
        EXPECT_EQ(trace.Lines(), row.traces);
    }
}

// Copies of the test library under new names, so each test owns its module's load count.
class LibraryCopies : public ::testing::Test {
protected:
    // Copies the echo library into the scratch folder, overwriting any file of that name, and
    // returns the full path. EXPECT lets the test go on, so a failed copy shows up again when the
    // load fails.
    std::wstring Copy(const std::wstring& name) {
        const std::wstring path = dir_ / name;
        EXPECT_TRUE(CopyFileW(ravlo::test::EchoLibraryPath().c_str(), path.c_str(), FALSE)) << GetLastError();
        return path;
    }
    // GetModuleHandleW takes no reference, so asking whether a module is loaded leaves its load
    // count unchanged.
    static bool IsLoaded(const std::wstring& path) { return GetModuleHandleW(path.c_str()) != nullptr; }

    // dir_ is declared before engine_, so engine_ is destroyed first and the scratch folder goes
    // last.
    ravlo::test::ScratchDir dir_{L"bridge"};
    ravlo::test::TestEngine engine_;
};

// Two Loads of one path hold two references: the module must stay loaded after the first UnLoad
// and only go away after the second.
TEST_F(LibraryCopies, EachLoadTakesOneReferenceAndUnLoadReleasesIt) {
    const std::wstring path = Copy(L"refcount_echo.dll");
    ASSERT_TRUE(RunLua(engine_, "first = DllManager.Load(" + LuaLiteral(path) + ") second = DllManager.Load(" +
                                    LuaLiteral(path) + ")").ok);
    EXPECT_TRUE(IsLoaded(path));
    ASSERT_TRUE(RunLua(engine_, "first:UnLoad()").ok);
    EXPECT_TRUE(IsLoaded(path)) << "the second load still holds the module";
    ASSERT_TRUE(RunLua(engine_, "second:UnLoad()").ok);
    EXPECT_FALSE(IsLoaded(path));
}

TEST_F(LibraryCopies, ValueStaysLoadedWithoutAnyReference) {
    const std::wstring path = Copy(L"kept_echo.dll");
    // The value from Load is dropped and two collections run, so any finalizer would have run by
    // the time of the check.
    ASSERT_TRUE(RunLua(engine_, "DllManager.Load(" + LuaLiteral(path) + ") collectgarbage() collectgarbage()").ok);
    EXPECT_TRUE(IsLoaded(path)) << "no __gc: only UnLoad releases a library";
    // Releases the one reference that the dropped Load took, which no script can reach any more.
    FreeLibrary(GetModuleHandleW(path.c_str()));
}

// A name whose file does not exist yet gives nil and caches nothing, so the same key loads the
// library once the file appears.
TEST_F(LibraryCopies, FailedAccessIsRetriedLater) {
    const std::wstring path = dir_ / L"late_echo.dll";
    const std::string key = LuaLiteral(path);
    const auto missing = RunLua(engine_, "return tostring(GLibTab[" + key + "]) .. tostring(rawget(GLibTab, " + key + "))");
    ASSERT_TRUE(missing.ok) << missing.error;
    EXPECT_EQ(missing.value, "nilnil");

    Copy(L"late_echo.dll");
    // The lookup must cache the library under the same key, and EchoWord must return its argument,
    // 41.
    const auto found = RunLua(engine_, "local lib = GLibTab[" + key + "] return tostring(rawequal(lib, rawget(GLibTab, " +
                                           key + "))) .. lib:Get('EchoWord', 'int')(41)");
    ASSERT_TRUE(found.ok) << found.error;
    EXPECT_EQ(found.value, "true41");
    EXPECT_TRUE(IsLoaded(path));

    // UnLoad releases the cached value's reference and assigning nil drops the cache entry; after
    // both the module is no longer loaded.
    ASSERT_TRUE(RunLua(engine_, "GLibTab[" + key + "]:UnLoad() GLibTab[" + key + "] = nil").ok);
    EXPECT_FALSE(IsLoaded(path));
}

TEST_F(LibraryCopies, NumberKeyIsKeptAsANumber) {
    // A number is a bare name: never taken from the current folder, only from the system folder.
    Copy(L"4242.dll");
    // The current folder is switched to the scratch folder, which holds 4242.dll, and restored at
    // scope end even when an assertion returns early.
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(dir_.Path().c_str()));
    ravlo::scope_exit restore([&] { SetCurrentDirectoryW(previous); });
    // The file is in the current folder, but the numeric key still gives nil and caches nothing.
    const auto refused = RunLua(engine_, "return tostring(GLibTab[4242]) .. tostring(rawget(GLibTab, 4242))");
    ASSERT_TRUE(refused.ok) << refused.error;
    EXPECT_EQ(refused.value, "nilnil") << "a bare name was taken from the current folder";

    // The same copy in the system folder is found; its removal is registered right after the copy
    // so the file never outlives the test.
    const std::wstring path = ravlo::SystemFolder() + L"\\4242.dll";
    ASSERT_TRUE(CopyFileW(ravlo::test::EchoLibraryPath().c_str(), path.c_str(), FALSE)) << GetLastError();
    ravlo::scope_exit remove([&] { DeleteFileW(path.c_str()); });
    // The library must be cached under the number 4242 and not under the string '4242'.
    const auto run = RunLua(engine_, "local lib = GLibTab[4242] return tostring(lib ~= nil) .. "
                                     "tostring(rawequal(rawget(GLibTab, 4242), lib)) .. tostring(rawget(GLibTab, '4242'))");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.value, "truetruenil");
    // Unloading before the scope ends means the module is no longer mapped when remove deletes its
    // file.
    ASSERT_TRUE(RunLua(engine_, "GLibTab[4242]:UnLoad()").ok);
    EXPECT_FALSE(IsLoaded(path));
}

}  // namespace
