// Writing resources of the program to files: by name and by numeric id, the payload archive
// restored on every call, and the three failures.
#include <gtest/gtest.h>

#include <vector>

#include "common/module_resource.h"
#include "common/text.h"
#include "tests/hostlib/host_test.h"
#include "tests/support/trace_capture.h"

namespace ravlo::test {
namespace {

// The resource bytes as the loaded image holds them.
std::string ImageBytes(const wchar_t* type, const wchar_t* name) {
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC info = FindResourceW(module, name, type);
    if (info == nullptr) return "<missing>";
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, info)));
    return std::string(data, SizeofResource(module, info));
}

class ExtractResource : public HostTest {
protected:
    std::string Extract(const std::string& type, const std::string& name, const std::wstring& destination) {
        return Value("return Lua_ExtractResource(" + type + ", " + name + ", " + Quote(destination) + ")");
    }
    TraceCapture trace_;
};

struct ExtractCase {
    const char* name;
    const char* type;  // Lua expressions
    const char* resource;
    const wchar_t* expectedType;  // the resource whose bytes the file must hold
    const wchar_t* expectedName;
};

class ExtractResourceCases : public ExtractResource, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(ExtractResourceCases, WritesTheBytesExactly) {
    const std::wstring out = Path(L"out.bin");
    WriteFileText(out, std::string(2000, 'o'));  // replaced, not overwritten in place
    EXPECT_EQ(Extract(GetParam().type, GetParam().resource, out), "true");
    const std::string expected = ImageBytes(GetParam().expectedType, GetParam().expectedName);
    ASSERT_NE(expected, "<missing>");
    EXPECT_EQ(ReadFileText(out), expected);
}

const ExtractCase kExtractCases[] = {
    {"ByName", "'LUA'", "'GLOBAL_VAR.LUAC'", L"LUA", L"GLOBAL_VAR.LUAC"},
    {"ByNumericId", "'LUA'", "129", L"LUA", MAKEINTRESOURCEW(129)},
    {"ByNumericText", "'LUA'", "'129'", L"LUA", MAKEINTRESOURCEW(129)},
    {"PayloadIsRestored", "'_7Z'", "'APP.7Z'", L"FIXTURE", L"PAYLOAD"},
    // Only the exact type name restores the payload; the platform finds the resource either way.
    {"LowerCaseTypeWritesAsStored", "'_7z'", "'APP.7Z'", L"_7Z", L"APP.7Z"},
};

INSTANTIATE_TEST_SUITE_P(Table, ExtractResourceCases, ::testing::ValuesIn(kExtractCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtractResource, PayloadIsRestoredOnEveryCallAndTheImageIsLeftAlone) {
    const std::string stored = ImageBytes(L"_7Z", L"APP.7Z");
    const std::string original = ImageBytes(L"FIXTURE", L"PAYLOAD");
    ASSERT_EQ(stored.substr(0, 2), "z7") << "the fixture is stored with its first two bytes exchanged";
    for (int round = 0; round < 3; ++round) {
        // Another reader of the payload in between, as the extraction of the archive does.
        std::vector<unsigned char> copy;
        ASSERT_TRUE(CopyModuleResource(nullptr, L"_7Z", L"APP.7Z", copy));
        RestorePayloadHeader(copy);

        const std::wstring out = Path(L"app" + std::to_wstring(round) + L".7z");
        EXPECT_EQ(Extract("'_7Z'", "'APP.7Z'", out), "true");
        EXPECT_EQ(ReadFileText(out), original) << "round " << round;
        EXPECT_EQ(ImageBytes(L"_7Z", L"APP.7Z"), stored);
    }
}

TEST_F(ExtractResource, DestinationIsExpanded) {
    ScopedEnvironment variable(L"RAVLO_OUT", Dir().c_str());
    EXPECT_EQ(Extract("'LUA'", "'GLOBAL_VAR.LUAC'", L"%RAVLO_OUT%\\Uninst.dar0"), "true");
    EXPECT_EQ(ReadFileText(Path(L"Uninst.dar0")), ImageBytes(L"LUA", L"GLOBAL_VAR.LUAC"));
}

TEST_F(ExtractResource, UnknownResourcesAndImpossibleIdsFail) {
    // 65665 and -65407 would name id 129 if they were cut to 16 bits.
    for (const char* name : {"'NO_SUCH.LUAC'", "130", "0", "-1", "65536", "65665", "-65407", "129.5e9"}) {
        SCOPED_TRACE(name);
        trace_.Clear();
        EXPECT_EQ(Extract("'LUA'", name, Path(L"out.bin")), "false");
        EXPECT_TRUE(trace_.Contains(L"Fun:Lua_ExtractResource ,LoadResource failed!\r\n"));
    }
    EXPECT_EQ(Extract("'NOTYPE'", "'GLOBAL_VAR.LUAC'", Path(L"out.bin")), "false");
    EXPECT_FALSE(Exists(Path(L"out.bin"))) << "nothing is created before the resource is found";
}

// A NUL inside a name: the platform reads the name only up to the NUL, so "_7Z\\0x" finds the
// payload while the check for the payload's type sees other text, and the archive would be written
// with its first two bytes still exchanged. Each argument with a NUL is refused; nothing is written.
TEST_F(ExtractResource, NamesWithANulAreRefused) {
    struct Row {
        const char* type;  // Lua expressions
        const char* name;
        const char* destinationTail;
        int argument;
    };
    const std::wstring out = Path(L"out.bin");
    for (const Row& row : {Row{"'_7Z\\0x'", "'APP.7Z'", "", 1}, Row{"'LUA'", "'GLOBAL_VAR.LUAC\\0x'", "", 2},
                           Row{"'LUA'", "'GLOBAL_VAR.LUAC'", " .. '\\0.bak'", 3}}) {
        SCOPED_TRACE(std::string(row.type) + ", " + row.name + row.destinationTail);
        trace_.Clear();
        EXPECT_EQ(Value(std::string("return Lua_ExtractResource(") + row.type + ", " + row.name + ", " + Quote(out) +
                        row.destinationTail + ")"),
                  "false");
        EXPECT_TRUE(trace_.Contains(L"Fun:Lua_ExtractResource, Description:argument " + std::to_wstring(row.argument) +
                                    L" holds a NUL character, refused!\r\n"));
        EXPECT_FALSE(Exists(out));
    }
}

// A destination the file cannot be created at: false, and the path in the trace.
TEST_F(ExtractResource, DestinationThatCannotBeWrittenFails) {
    struct Row {
        const char* name;
        const wchar_t* destination;
        bool locked;  // an existing file held open without sharing
    };
    for (const Row& row : {Row{"MissingFolder", L"missing\\out.bin", false}, Row{"LockedFile", L"busy.bin", true}}) {
        SCOPED_TRACE(row.name);
        trace_.Clear();
        const std::wstring out = Path(row.destination);
        unique_hfile lock;
        if (row.locked) {
            WriteFileText(out, "busy");
            lock = LockFile(out);
            ASSERT_TRUE(lock);
        }
        EXPECT_EQ(Extract("'LUA'", "'GLOBAL_VAR.LUAC'", out), "false");
        EXPECT_TRUE(trace_.Contains(L"Fun:Lua_ExtractResource ,CreateFileW " + out + L" failed!\r\n"));
        if (row.locked) {
            lock.reset();
            EXPECT_EQ(ReadFileText(out), "busy");
        } else {
            EXPECT_FALSE(Exists(Path(L"missing")));
        }
    }
}

}  // namespace
}  // namespace ravlo::test
