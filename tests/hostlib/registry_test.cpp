// Registry values written and read by the host functions, checked with the platform API, in the
// process's default registry view (which differs between 32- and 64-bit Windows).
#include <windows.h>
#include <sddl.h>
#include <winternl.h>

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

// A name with a NUL inside passes every check made on the whole text, while the platform acts on
// the text before the NUL: the parent of the key meant, a key or value of a shorter name. Each is
// refused with the function's usual result and a trace, and the registry stays as it was.
TEST_F(Registry, NamesWithANulInsideAreRefused) {
    struct Row {
        const char* name;
        const char* call;
        const char* result;
        const wchar_t* trace;
    };
    const Row rows[] = {
        {"DeleteTreeCutToTheParent", R"(Lua_RegDel('HKCU', key .. '\\\0child'))", "true",
         L"Fun:Lua_RegDel, Description:argument 2 holds a NUL character, refused!"},
        {"DeleteTreeCutToAChild", R"(Lua_RegDel('HKCU', key .. '\\child\0x'))", "true",
         L"Fun:Lua_RegDel, Description:argument 2 holds a NUL character, refused!"},
        {"DeleteValueOfAShorterName", R"(Lua_RegDel('HKCU', key, 'v\0x'))", "true",
         L"Fun:Lua_RegDel, Description:argument 3 holds a NUL character, refused!"},
        {"DeleteValueInACutKey", R"(Lua_RegDel('HKCU', key .. '\\child\0x', 'v'))", "true",
         L"Fun:Lua_RegDel, Description:argument 2 holds a NUL character, refused!"},
        {"DeleteWithANulRoot", R"(Lua_RegDel('HKCU\0', key .. '\\child'))", "true",
         L"Fun:Lua_RegDel, Description:argument 1 holds a NUL character, refused!"},
        {"AddInACutKey", R"(Lua_RegAdd('HKCU', key .. '\\a\0b', 'v', 'REG_SZ', 'y', true))", "true",
         L"Fun:Lua_RegAdd, Description:argument 2 holds a NUL character, refused!"},
        {"AddValueOfAShorterName", R"(Lua_RegAdd('HKCU', key, 'v\0x', 'REG_SZ', 'y', true))", "true",
         L"Fun:Lua_RegAdd, Description:argument 3 holds a NUL character, refused!"},
        {"AddWithANulRoot", R"(Lua_RegAdd('HKCU\0', key, 'v', 'REG_SZ', 'y', true))", "true",
         L"Fun:Lua_RegAdd, Description:argument 1 holds a NUL character, refused!"},
        {"QueryInACutKey", R"(Lua_RegQuery('HKCU', key .. '\\child\0x', 'v'))", "nil",
         L"Fun:Lua_RegQuery, Description:argument 2 holds a NUL character, refused!"},
        {"QueryValueOfAShorterName", R"(Lua_RegQuery('HKCU', key, 'v\0x'))", "nil",
         L"Fun:Lua_RegQuery, Description:argument 3 holds a NUL character, refused!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Store(Key(), L"v", REG_SZ, TextBytes(L"x"));
        Store(Key() + L"\\child", L"v", REG_SZ, TextBytes(L"x"));
        trace_.Clear();
        EXPECT_EQ(Value(std::string("return ") + row.call), row.result);
        EXPECT_TRUE(trace_.Contains(row.trace));
        EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, Key(), L"v").bytes, TextBytes(L"x"));
        EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, Key() + L"\\child", L"v").bytes, TextBytes(L"x"));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key() + L"\\a"));
    }
}

// "REG_SZ" text that the platform could expand only in part (a NUL inside, or an expansion over its
// 32,766 units) is not stored at all, not even over an existing value; the call stays true.
TEST_F(Registry, TextThatCannotBeExpandedWholeIsNotStored) {
    const std::wstring longValue(20000, L'v');
    ScopedEnvironment longVariable(L"RAVLO_REG_20000", longValue.c_str());
    for (const char* data : {"'%RAVLO_REG_20000%;%RAVLO_REG_20000%'", R"('%RAVLO_REG%\0tail')"}) {
        SCOPED_TRACE(data);
        Store(Key(), L"kept", REG_SZ, TextBytes(L"old"));
        trace_.Clear();
        EXPECT_EQ(Value(std::string("return Lua_RegAdd('HKCU', key, 'new', 'REG_SZ', ") + data + ", true)"), "true");
        EXPECT_EQ(Value(std::string("return Lua_RegAdd('HKCU', key, 'kept', 'REG_SZ', ") + data + ", true)"), "true");
        EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, Key(), L"new").present);
        EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, Key(), L"kept").bytes, TextBytes(L"old"));
        EXPECT_TRUE(
            trace_.Contains(L"Fun:Lua_RegAdd, Description:value new not written, its text cannot be expanded whole!"));
    }
    EXPECT_EQ(Value("return Lua_RegAdd('HKCU', key, 'new', 'REG_SZ', '%RAVLO_REG_20000%', true)"), "true");
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, Key(), L"new").bytes, TextBytes(longValue)) << "within the limit: whole";
}

// Trees that a deletion walks: built here below the test's key, deleted by Lua_RegDel in a child
// run (a stack overflow or a walk without end must not take this program with it).
using NtCreateKeyFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, ULONG, PUNICODE_STRING, ULONG,
                                         PULONG);
using NtOpenKeyFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
using NtDeleteKeyFunction = LONG(NTAPI*)(HANDLE);

template <typename Function>
Function Native(const char* name) {
    return reinterpret_cast<Function>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name));
}

// A subkey of `parent` named "\0hidden": only the native API makes (and finds) a name with a NUL
// inside; the platform's Win32 calls see the empty text before it. Deleted again by its counted
// name, as no Win32 call can.
class NulNamedKey {
public:
    explicit NulNamedKey(const std::wstring& parent) {
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, parent.c_str(), 0, KEY_ALL_ACCESS, parent_.put()), ERROR_SUCCESS);
        HANDLE key = nullptr;
        OBJECT_ATTRIBUTES attributes = Attributes();
        EXPECT_EQ(Native<NtCreateKeyFunction>("NtCreateKey")(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr),
                  0);
        if (key != nullptr) CloseHandle(key);
    }
    ~NulNamedKey() {
        HANDLE key = nullptr;
        OBJECT_ATTRIBUTES attributes = Attributes();
        if (Native<NtOpenKeyFunction>("NtOpenKey")(&key, DELETE, &attributes) != 0) return;
        Native<NtDeleteKeyFunction>("NtDeleteKey")(key);
        CloseHandle(key);
    }
    NulNamedKey(const NulNamedKey&) = delete;
    NulNamedKey& operator=(const NulNamedKey&) = delete;

private:
    OBJECT_ATTRIBUTES Attributes() {
        name_.Buffer = name_text_;
        name_.Length = 7 * sizeof(wchar_t);
        name_.MaximumLength = sizeof name_text_;
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name_, OBJ_CASE_INSENSITIVE, parent_.get(), nullptr);
        return attributes;
    }

    unique_hkey parent_;
    wchar_t name_text_[8] = L"\0hidden";
    UNICODE_STRING name_{};
};

// The current user's key as the native registry names it, the root of a link's target.
std::wstring NativeUserRoot() {
    unique_handle token;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
    std::vector<BYTE> buffer(256);
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token.get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size));
    wchar_t* sid = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid));
    const std::wstring root = std::wstring(L"\\Registry\\User\\") + (sid ? sid : L"");
    LocalFree(sid);
    return root;
}

// A volatile link key `link` whose target is `target` (both under HKCU).
void MakeLink(const std::wstring& link, const std::wstring& target) {
    unique_hkey created;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, link.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, created.put(), nullptr),
              ERROR_SUCCESS);
    const std::wstring path = NativeUserRoot() + L"\\" + target;
    const DWORD bytes = static_cast<DWORD>(path.size() * sizeof(wchar_t));  // no terminating zero
    ASSERT_EQ(RegSetValueExW(created.get(), L"SymbolicLinkValue", 0, REG_LINK,
                             reinterpret_cast<const BYTE*>(path.data()), bytes),
              ERROR_SUCCESS);
}

// Deep enough that a walk taking stack per level overflows the thread's 2 MB. Wine takes a chain of
// any depth; Windows itself stops a tree at 512 levels.
constexpr int kDeepLevels = 4000;

// `levels` keys named "d", each the child of the one before, below `top`; each is created relative
// to its parent, as a whole path of that depth exceeds what one call takes.
void MakeChain(const std::wstring& top, int levels) {
    unique_hkey key;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, top.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
        ERROR_SUCCESS);
    for (int i = 0; i < levels; ++i) {
        unique_hkey child;
        ASSERT_EQ(RegCreateKeyExW(key.get(), L"d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.put(), nullptr),
                  ERROR_SUCCESS)
            << "level " << i + 1;
        key = std::move(child);
    }
    ASSERT_EQ(RegSetValueExW(key.get(), L"bottom", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 2 * sizeof(wchar_t)),
              ERROR_SUCCESS);
}

// How many "d" levels there are below `top` (opened one level at a time).
int ChainDepth(const std::wstring& top) {
    unique_hkey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, top.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return -1;
    int depth = 0;
    for (;;) {
        unique_hkey child;
        if (RegOpenKeyExW(key.get(), L"d", 0, KEY_READ, child.put()) != ERROR_SUCCESS) return depth;
        key = std::move(child);
        ++depth;
    }
}

// Lua_RegDel('HKCU', <tree>) in a child run; its traces in `dir`.
DWORD DeleteTreeInAChild(const std::wstring& tree, const std::wstring& dir) {
    return RunThisProgram(L"RegistryChild.DISABLED_DeleteTree", L"",
                          {{L"RAVLO_TREE_KEY", tree}, {L"RAVLO_CHILD_DIR", dir}});
}

bool Recorded(const std::wstring& dir, const std::wstring& text) {
    for (const std::wstring& line : RecordedTraces(dir))
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}

TEST(RegistryChild, DISABLED_DeleteTree) {
    const std::wstring tree = EnvironmentText(L"RAVLO_TREE_KEY");
    const std::wstring dir = EnvironmentText(L"RAVLO_CHILD_DIR");
    ASSERT_FALSE(tree.empty() || dir.empty());
    RecordIntoFolder(dir);
    TestEngine engine;
    engine.SetGlobalString("tree", tree);
    const SnippetResult result = RunLua(engine, "return Lua_RegDel('HKCU', tree)");
    WriteFileText(dir + L"\\result.txt", result.ok ? result.value : "error: " + result.error);
}

// Thousands of levels: the walk takes no stack per level, and removes the whole chain.
TEST_F(Registry, DeletesATreeThousandsOfLevelsDeep) {
    const std::wstring tree = Key() + L"\\tree";
    MakeChain(tree, kDeepLevels);
    Store(Key() + L"\\sibling", L"v", REG_SZ, TextBytes(L"x"));
    ASSERT_EQ(ChainDepth(tree), kDeepLevels);
    EXPECT_EQ(DeleteTreeInAChild(tree, Dir()), 0u);
    EXPECT_EQ(ReadFileText(Path(L"result.txt")), "true");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, tree));
    EXPECT_FALSE(Recorded(Dir(), L"failed"));
    EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, Key() + L"\\sibling", L"v").present) << "nothing beside the tree";
}

// A link inside the tree is deleted itself; its target, outside the tree, keeps everything.
TEST_F(Registry, ALinkInsideTheTreeIsNotFollowed) {
    const std::wstring tree = Key() + L"\\tree";
    const std::wstring outside = Key() + L"\\outside";
    Store(outside + L"\\victim", L"v", REG_SZ, TextBytes(L"x"));
    Store(outside, L"v", REG_SZ, TextBytes(L"x"));
    Store(tree + L"\\a", L"v", REG_SZ, TextBytes(L"x"));
    MakeLink(tree + L"\\a\\link", outside);
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, tree + L"\\a\\link\\victim")) << "the link leads to the outside key";
    EXPECT_EQ(DeleteTreeInAChild(tree, Dir()), 0u);
    EXPECT_EQ(ReadFileText(Path(L"result.txt")), "true");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, tree));
    EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, outside, L"v").present);
    EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, outside + L"\\victim", L"v").present);
}

// A child whose name holds a NUL would be opened as the empty name, that is as its own parent,
// again and again: the walk stops there with an error and leaves the rest in place.
TEST_F(Registry, AChildNamedWithANulStopsTheWalk) {
    const std::wstring tree = Key() + L"\\tree";
    Store(tree + L"\\a", L"v", REG_SZ, TextBytes(L"x"));
    Store(Key() + L"\\sibling", L"v", REG_SZ, TextBytes(L"x"));
    const NulNamedKey hidden(tree + L"\\a");
    EXPECT_EQ(DeleteTreeInAChild(tree, Dir()), 0u);
    EXPECT_EQ(ReadFileText(Path(L"result.txt")), "true");
    EXPECT_TRUE(Recorded(Dir(), L"DeleteSubKey " + tree + L" failed, errcode: 123"));
    EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, tree + L"\\a", L"v").present);
    EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, Key() + L"\\sibling", L"v").present);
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
