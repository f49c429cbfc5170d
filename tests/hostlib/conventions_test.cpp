// Argument conventions shared by every host function, seen through real functions.
#include <shlobj.h>

#include <gtest/gtest.h>

#include "common/text.h"
#include "tests/hostlib/host_test.h"

namespace ravlo::test {
namespace {

// One Lua snippet run by the engine and the text its result must equal.
struct ConventionCase {
    const char* name;
    const char* code;  // sees `dir` (also the current directory), `key`, `exists` and `read`
    const char* expected;
};

class Conventions : public HostTest, public ::testing::WithParamInterface<ConventionCase> {};

// Value runs the snippet with the fixture's globals and returns the result as text.
TEST_P(Conventions, ReadArgumentsAlike) { EXPECT_EQ(Value(GetParam().code), GetParam().expected); }

// Writes "old", then "new" with the given overwrite flag, and returns what the value holds.
#define OVERWRITE_WITH(flag)                                \
    "Lua_RegAdd('HKCU', key, 'v', 'REG_SZ', 'old', false) " \
    "Lua_RegAdd('HKCU', key, 'v', 'REG_SZ', 'new'" flag     \
    ") "                                                    \
    "return Lua_RegQuery('HKCU', key, 'v')"

// Rows contrast conversions. The number 123 becomes folder "123", while '0x10' stays text. Nil,
// missing, boolean and table arguments read as empty. As flags, 0 and '' count as true and nil or
// missing as false: FlagZeroIsTrue writes old, then new with 0, and reads "new". Lua_ExpandEnv
// reads its last argument, while Lua_PathFileExists reads the first and takes %SystemRoot%
// literally.
const ConventionCase kCases[] = {
    {"NumberIsText", "return tostring(Lua_CreateDirectory(123)) .. ' ' .. tostring(exists(dir .. '\\\\123'))",
     "true true"},
    {"NumericTextStaysText", "Lua_CreateDirectory('0x10') return exists(dir .. '\\\\0x10')", "true"},
    {"NilPathIsEmpty", "return Lua_CreateDirectory(nil)", "false"},
    {"MissingPathIsEmpty", "return Lua_CreateDirectory()", "false"},
    {"BooleanTextIsEmpty", "return '[' .. Lua_ExpandEnv(true) .. ']'", "[]"},
    {"TableTextIsEmpty", "return '[' .. Lua_ExpandEnv({}) .. ']'", "[]"},
    {"Utf8TextReachesThePlatform",
     "Lua_CreateDirectory(dir .. '\\\\目录\\\\子') return exists(dir .. '\\\\目录\\\\子')", "true"},
    {"Utf8TextComesBack", "return Lua_ExpandEnv('目录 %RAVLO_UNSET_VARIABLE%')", "目录 %RAVLO_UNSET_VARIABLE%"},
    {"FlagZeroIsTrue", OVERWRITE_WITH(", 0"), "new"},
    {"FlagEmptyTextIsTrue", OVERWRITE_WITH(", ''"), "new"},
    {"FlagTrueIsTrue", OVERWRITE_WITH(", true"), "new"},
    {"FlagFalseIsFalse", OVERWRITE_WITH(", false"), "old"},
    {"FlagNilIsFalse", OVERWRITE_WITH(", nil"), "old"},
    {"FlagMissingIsFalse", OVERWRITE_WITH(""), "old"},
    {"IntegerFromNumericText",
     "Lua_RegAdd('HKCU', key, 'd', 'REG_DWORD', '42', true) return Lua_RegQuery('HKCU', key, 'd')", "42"},
    {"IntegerFromOtherValueIsZero",
     "Lua_RegAdd('HKCU', key, 'd', 'REG_DWORD', 'abc', true) return Lua_RegQuery('HKCU', key, 'd')", "0"},
    {"LastArgumentReadFromTop", "return Lua_ExpandEnv('ignored', 'last')", "last"},
    {"NoArgumentFromTopIsEmpty", "return '[' .. Lua_ExpandEnv() .. ']'", "[]"},
    {"ExtraArgumentsIgnored", "return Lua_PathFileExists(dir, 'extra', 3)", "true"},
    {"PathFileExistsDoesNotExpand", "return Lua_PathFileExists('%SystemRoot%')", "false"},
};

// Each instance is named after its row, so failures show the case name.
INSTANTIATE_TEST_SUITE_P(Table, Conventions, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Expansion : public HostTest {};

TEST_F(Expansion, DesktopVariableExistsOnlyAfterItIsRegistered) {
    // DESKTOP is unset, so only Lua_RegVarByCSIDL can give it a value. The process id in the
    // folder name keeps parallel runs apart.
    ScopedEnvironment unset(L"DESKTOP", nullptr);
    wchar_t desktop[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE));
    const std::wstring link = std::wstring(desktop) + L"\\ravlo-link-" + std::to_wstring(GetCurrentProcessId());

    // An unknown reference is left as written.
    EXPECT_EQ(Value("return Lua_ExpandEnv('%DESKTOP%\\\\x.lnk')"), "%DESKTOP%\\x.lnk");
    EXPECT_EQ(Value("return Lua_CreateDirectory('%DESKTOP%\\\\ravlo-link-' .. " +
                    std::to_string(GetCurrentProcessId()) + ")"),
              "true");
    // The call reports true, yet no folder appears on the desktop.
    EXPECT_FALSE(Exists(link)) << "an unregistered reference must not reach the desktop";

    // 16 is CSIDL_DESKTOPDIRECTORY, the folder queried above, so the expansion must equal desktop.
    EXPECT_EQ(Value("return Lua_RegVarByCSIDL('DESKTOP', 16)"), "true");
    EXPECT_EQ(Value("return Lua_ExpandEnv('%DESKTOP%\\\\x.lnk')"), WideToUtf8(std::wstring(desktop) + L"\\x.lnk"));
    EXPECT_EQ(Value("return Lua_CreateDirectory('%DESKTOP%\\\\ravlo-link-' .. " +
                    std::to_string(GetCurrentProcessId()) + ")"),
              "true");
    EXPECT_TRUE(Exists(link));
    // Removes the folder this test made on the real desktop.
    RemoveDirectoryW(link.c_str());
}

TEST_F(Expansion, ResultsLongerThanAPathAreNeitherCutNorReadFromAnUnfilledBuffer) {
    const std::wstring longText(300, L'x');
    ScopedEnvironment variable(L"RAVLO_LONG", longText.c_str());
    // 300 characters exceed MAX_PATH, so the reader must grow its buffer rather than cut the
    // result.
    EXPECT_EQ(Value("return Lua_ExpandEnv('<%RAVLO_LONG%>')"), "<" + std::string(300, 'x') + ">");

    // A REG_SZ value expands its data through the same reader.
    EXPECT_EQ(Value("Lua_RegAdd('HKCU', key, 'long', 'REG_SZ', '%RAVLO_LONG%%RAVLO_LONG%', true) "
                    "return #Lua_RegQuery('HKCU', key, 'long')"),
              "600");
    // A path that long is refused by the file system, not cut to a shorter, different path.
    EXPECT_EQ(Value("return Lua_CreateDirectory(dir .. '\\\\%RAVLO_LONG%')"), "false");
    // Checks that no folder was cut to MAX_PATH - 1: for a 20-character Dir that is 238 x's, and
    // 20 + 1 + 238 = 259.
    EXPECT_FALSE(Exists(Path(std::wstring(259 - Dir().size() - 1, L'x'))));
}

}  // namespace
}  // namespace ravlo::test
