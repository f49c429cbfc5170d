// Registry values written and read by the host functions, checked with the platform API, in the
// process's default registry view (which differs between 32- and 64-bit Windows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "tests/hostlib/host_test.h"
#include "tests/support/trace_capture.h"

namespace ravlo::test {
namespace {

struct StoredValue {
    bool present = false;
    DWORD type = REG_NONE;
    std::string bytes;
};

StoredValue ReadStored(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view = 0) {
    StoredValue value;
    unique_hkey opened;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, opened.put()) != ERROR_SUCCESS) return value;
    DWORD size = 0;
    if (RegQueryValueExW(opened.get(), name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return value;
    value.bytes.resize(size);
    if (RegQueryValueExW(opened.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(value.bytes.data()), &size) ==
        ERROR_SUCCESS) {
        value.present = true;
    }
    return value;
}

bool KeyExists(HKEY root, const std::wstring& key, REGSAM view = 0) {
    unique_hkey opened;
    return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, opened.put()) == ERROR_SUCCESS;
}

void Store(const std::wstring& key, const wchar_t* name, DWORD type, const std::string& bytes) {
    unique_hkey created;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, created.put(), nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(created.get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

// UTF-16 bytes of a text with its terminating zero.
std::string TextBytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

class Registry : public HostTest {
protected:
    ScopedEnvironment variable_{L"RAVLO_REG", L"C:\\ravlo"};
    TraceCapture trace_;
};

struct RoundTripCase {
    const char* name;
    const char* type;
    const char* data;  // Lua expression
    DWORD storedType;
    std::string storedBytes;
    const char* queried;  // what Lua_RegQuery gives back
};

class RegistryRoundTrip : public Registry, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RegistryRoundTrip, StoresTheTypeAndReadsItBack) {
    const RoundTripCase& c = GetParam();
    EXPECT_EQ(Value(std::string("return Lua_RegAdd('HKCU', key, 'value', '") + c.type + "', " + c.data + ", true)"),
              "true");
    const StoredValue stored = ReadStored(HKEY_CURRENT_USER, Key(), L"value");
    ASSERT_TRUE(stored.present);
    EXPECT_EQ(stored.type, c.storedType);
    EXPECT_EQ(stored.bytes, c.storedBytes);
    EXPECT_EQ(Value("return Lua_RegQuery('HKCU', key, 'value')"), c.queried);
}

const RoundTripCase kRoundTrips[] = {
    {"Text", "REG_SZ", "'hello'", REG_SZ, TextBytes(L"hello"), "hello"},
    {"TextIsExpanded", "REG_SZ", "'%RAVLO_REG%\\\\bin'", REG_SZ, TextBytes(L"C:\\ravlo\\bin"), "C:\\ravlo\\bin"},
    {"UnknownReferenceStays", "REG_SZ", "'%RAVLO_NOT_SET%'", REG_SZ, TextBytes(L"%RAVLO_NOT_SET%"), "%RAVLO_NOT_SET%"},
    {"TextInChinese", "REG_SZ", "'拉芙'", REG_SZ, TextBytes(L"拉芙"), "拉芙"},
    {"EmptyText", "REG_SZ", "''", REG_SZ, TextBytes(L""), ""},
    {"ExpandableTextStaysUnexpanded", "REG_EXPAND_SZ", "'%RAVLO_REG%\\\\bin'", REG_EXPAND_SZ,
     TextBytes(L"%RAVLO_REG%\\bin"), "%RAVLO_REG%\\bin"},
    {"Dword", "REG_DWORD", "0x12345678", REG_DWORD, std::string("\x78\x56\x34\x12", 4), "305419896"},
    {"DwordAllOnes", "REG_DWORD", "4294967295", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4), "4294967295"},
    {"DwordMinusOne", "REG_DWORD", "-1", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4), "4294967295"},
    {"DwordFromText", "REG_DWORD", "'7'", REG_DWORD, std::string("\x07\0\0\0", 4), "7"},
    {"BinaryPairs", "REG_BINARY", "'0A10FF'", REG_BINARY, std::string("\x0A\x10\xFF", 3), "nil"},
    {"BinaryLowerCaseDigits", "REG_BINARY", "'0a10ff'", REG_BINARY, std::string("\x0A\x10\xFF", 3), "nil"},
    {"BinaryOddDigitIsTheLastByte", "REG_BINARY", "'ABC'", REG_BINARY, std::string("\xAB\x0C", 2), "nil"},
    {"BinaryEmpty", "REG_BINARY", "''", REG_BINARY, std::string(), "nil"},
};

INSTANTIATE_TEST_SUITE_P(Table, RegistryRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Registry, UnknownTypeNamesWriteNothingAndAreTrue) {
    for (const char* type : {"REG_MULTI_SZ", "reg_sz", "REG_QWORD", "", "REG_SZ "}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Value(std::string("return Lua_RegAdd('HKCU', key, 'value', '") + type + "', '01', true)"), "true");
        EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, Key(), L"value").present);
    }
}

TEST_F(Registry, OverwriteFalseKeepsAnyExistingValue) {
    Store(Key(), L"value", REG_DWORD, std::string("\x05\0\0\0", 4));
    EXPECT_EQ(Value("return Lua_RegAdd('HKCU', key, 'value', 'REG_SZ', 'text', false)"), "true");
    EXPECT_EQ(Value("return Lua_RegQuery('HKCU', key, 'value')"), "5");
    EXPECT_EQ(Value("return Lua_RegAdd('HKCU', key, 'value', 'REG_SZ', 'text', true)"), "true");
    EXPECT_EQ(Value("return Lua_RegQuery('HKCU', key, 'value')"), "text");
}

TEST_F(Registry, AddCreatesMissingKeysOnTheWay) {
    EXPECT_EQ(Value("return Lua_RegAdd('HKCU', key .. '\\\\a\\\\b', '', 'REG_SZ', 'default', false)"), "true");
    const StoredValue stored = ReadStored(HKEY_CURRENT_USER, Key() + L"\\a\\b", L"");
    EXPECT_TRUE(stored.present);
    EXPECT_EQ(stored.bytes, TextBytes(L"default"));
}

TEST_F(Registry, RootNamesAreExact) {
    for (const char* root : {"hkcu", "HKEY_CURRENT_USER", "HKCU ", ""}) {
        SCOPED_TRACE(root);
        EXPECT_EQ(Value(std::string("return Lua_RegAdd('") + root + "', key, 'v', 'REG_SZ', 'x', true)"), "true");
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key()));
    }
    Store(Key(), L"v", REG_SZ, TextBytes(L"x"));
    for (const char* root : {"hkcu", "HKEY_CURRENT_USER", "HKCU ", ""}) {
        SCOPED_TRACE(root);
        EXPECT_EQ(Value(std::string("return Lua_RegQuery('") + root + "', key, 'v')"), "nil");
        EXPECT_EQ(Value(std::string("return Lua_RegDel('") + root + "', key, 'v')"), "true");
        EXPECT_EQ(Value(std::string("return Lua_RegDel('") + root + "', key)"), "true");
        EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, Key(), L"v").present);
    }
    EXPECT_TRUE(trace_.Contains(L"OpenKey hkcu failed, errcode: 6\r\n"));
}

struct QueryCase {
    const char* name;
    DWORD type;
    std::string bytes;  // stored under the value name "v" with the platform API
    const char* query;  // Lua expression
    const char* expected;
};

class RegistryQuery : public Registry, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(RegistryQuery, ReadsWhatIsStored) {
    Store(Key(), L"v", GetParam().type, GetParam().bytes);
    EXPECT_EQ(Value(std::string("return Lua_RegQuery(") + GetParam().query + ")"), GetParam().expected);
}

const QueryCase kQueries[] = {
    {"DwordIsUnsigned", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4), "'HKCU', key, 'v'", "4294967295"},
    {"TextCutAtFirstZero", REG_SZ, TextBytes(std::wstring(L"ab\0cd", 5)), "'HKCU', key, 'v'", "ab"},
    {"TextWithoutTerminator", REG_SZ, std::string("a\0b\0", 4), "'HKCU', key, 'v'", "ab"},
    {"TextOfOddSize", REG_SZ, std::string("a\0b", 3), "'HKCU', key, 'v'", "a"},
    {"ExpandableTextUnexpanded", REG_EXPAND_SZ, TextBytes(L"%SystemRoot%"), "'HKCU', key, 'v'", "%SystemRoot%"},
    {"BinaryIsNil", REG_BINARY, std::string("\x01\x02", 2), "'HKCU', key, 'v'", "nil"},
    {"MultiTextIsNil", REG_MULTI_SZ, std::string("a\0\0\0\0\0", 6), "'HKCU', key, 'v'", "nil"},
    {"QwordIsNil", REG_QWORD, std::string(8, '\x01'), "'HKCU', key, 'v'", "nil"},
    {"MissingValueIsNil", REG_SZ, TextBytes(L"x"), "'HKCU', key, 'other'", "nil"},
    {"MissingKeyIsNil", REG_SZ, TextBytes(L"x"), "'HKCU', key .. '\\\\missing', 'v'", "nil"},
    {"UnknownRootIsNil", REG_SZ, TextBytes(L"x"), "'HKLM ', key, 'v'", "nil"},
};

INSTANTIATE_TEST_SUITE_P(Table, RegistryQuery, ::testing::ValuesIn(kQueries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Registry, ThreeArgumentDeleteWithNilDeletesTheDefaultValue) {
    Store(Key(), L"", REG_SZ, TextBytes(L"default"));
    Store(Key(), L"named", REG_SZ, TextBytes(L"kept"));
    EXPECT_EQ(Value("return Lua_RegDel('HKCU', key, nil)"), "true");
    EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, Key(), L"").present);
    EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, Key(), L"named").present);
    EXPECT_TRUE(trace_.Contains(L"Delete Value HKCU, " + Key() + L", "));

    EXPECT_EQ(Value("return Lua_RegDel('HKCU', key, 'named')"), "true");
    EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, Key(), L"named").present);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key())) << "a value deletion never removes the key";
}

TEST_F(Registry, ValueDeletionOnAMissingKeyDoesNothing) {
    EXPECT_EQ(Value("return Lua_RegDel('HKCU', key .. '\\\\missing', 'v')"), "true");
    EXPECT_FALSE(trace_.Contains(L"Delete Value"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key() + L"\\missing"));
}

TEST_F(Registry, TwoArgumentDeleteRemovesANestedTree) {
    for (const wchar_t* sub : {L"\\tree\\a\\b\\c\\d", L"\\tree\\a\\e", L"\\tree\\f", L"\\sibling"})
        Store(Key() + sub, L"v", REG_SZ, TextBytes(L"x"));
    Store(Key() + L"\\tree", L"", REG_DWORD, std::string(4, '\0'));
    EXPECT_EQ(Value("return Lua_RegDel('HKCU', key .. '\\\\tree')"), "true");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key() + L"\\tree"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key() + L"\\sibling"));
    EXPECT_FALSE(trace_.Contains(L"failed"));
}

TEST_F(Registry, TwoArgumentDeleteOfAMissingKeyIsTraced) {
    EXPECT_EQ(Value("return Lua_RegDel('HKCU', key .. '\\\\missing')"), "true");
    EXPECT_TRUE(trace_.Contains(L"DeleteSubKey " + Key() + L"\\missing failed, errcode: 2"));
}

// A key deletion whose subkey is empty would address the root itself: it is refused, whichever
// way the empty subkey is spelt.
TEST_F(Registry, EmptySubkeyNeverEmptiesTheRoot) {
    Store(Key(), L"v", REG_SZ, TextBytes(L"x"));
    for (const char* call : {"Lua_RegDel('HKCU', '')", "Lua_RegDel('HKCU', nil)", "Lua_RegDel('HKCU')",
                             "Lua_RegDel('HKCU', '\\\\')", "Lua_RegDel('HKCU', {})"}) {
        SCOPED_TRACE(call);
        trace_.Clear();
        EXPECT_EQ(Value(std::string("return ") + call), "true");
        EXPECT_TRUE(trace_.Contains(L"refused"));
        EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, Key(), L"v").present);
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software"));
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Environment"));
    }
}

// "key\\" opens the parent of the name the script meant to join: never deleted either.
TEST_F(Registry, SubkeyEndingInAnEmptyNameIsNotDeleted) {
    Store(Key() + L"\\child", L"v", REG_SZ, TextBytes(L"x"));
    EXPECT_EQ(Value("return Lua_RegDel('HKCU', key .. '\\\\')"), "true");
    EXPECT_TRUE(trace_.Contains(L"refused: the last key name is empty"));
    EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, Key() + L"\\child", L"v").present);
}

bool IsWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// No view flag: HKLM\Software of a 32-bit installer is the 32-bit view, which on 64-bit Windows
// is not the 64-bit one.
TEST_F(Registry, MachineKeysLandInTheProcessView) {
    const std::wstring machineKey = L"Software\\RavloHostTest-" + std::to_wstring(GetCurrentProcessId());
    engine_.SetGlobalString("mkey", machineKey);
    EXPECT_EQ(Value("return Lua_RegAdd('HKLM', mkey, 'v', 'REG_DWORD', 9, true)"), "true");
    EXPECT_TRUE(ReadStored(HKEY_LOCAL_MACHINE, machineKey, L"v", KEY_WOW64_32KEY).present);
    EXPECT_EQ(ReadStored(HKEY_LOCAL_MACHINE, machineKey, L"v", KEY_WOW64_64KEY).present, !IsWow64());
    EXPECT_EQ(Value("return Lua_RegQuery('HKLM', mkey, 'v')"), "9");
    EXPECT_EQ(Value("return Lua_RegDel('HKLM', mkey)"), "true");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, machineKey, KEY_WOW64_32KEY));
}

}  // namespace
}  // namespace ravlo::test
