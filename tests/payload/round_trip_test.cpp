// Every coder arrangement that 7zz makes, extracted from the resource and from the file, gives
// back the tree it was made from: names (nested, empty folders, CJK), bytes, times, read-only.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "script/script_engine.h"
#include "tests/payload/payload_fixtures.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/scratch_dir.h"

namespace {

using ravlo::test::LuaString;

// The resource name the archive is stored under in this program, and the fixture file holding the
// same archive. The name field becomes the test name.
struct Mode {
    const char* name;
    const wchar_t* resource;
    const wchar_t* file;
};

class RoundTrip : public ::testing::TestWithParam<Mode> {};

// One engine runs both extractions. The resource call passes two arguments, and the file call adds
// true as the third argument so that the same function reads from disk instead.
TEST_P(RoundTrip, FromResourceAndFromFileGiveTheTreeBack) {
    ravlo::test::TestEngine engine;
    ravlo::test::ScratchDir fromResource(L"res"), fromFile(L"file");
    auto result = ravlo::test::RunLua(
        engine, "return Lua_UnCompress7z(" + LuaString(GetParam().resource) + ", " + LuaString(fromResource.Path()) + ")");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, "true");
    // An empty vector means no difference was found; on failure, gtest prints the difference
    // lines.
    EXPECT_EQ(ravlo::test::CompareTrees(ravlo::test::FixtureTree(), fromResource.Path()), std::vector<std::string>{});

    result = ravlo::test::RunLua(engine, "return Lua_UnCompress7z(" + LuaString(ravlo::test::FixtureArchive(GetParam().file)) +
                                             ", " + LuaString(fromFile.Path()) + ", true)");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, "true");
    EXPECT_EQ(ravlo::test::CompareTrees(ravlo::test::FixtureTree(), fromFile.Path()), std::vector<std::string>{});
}

// Each row pairs a resource with its file copy, so both sources are checked for every coder
// arrangement.
const Mode kModes[] = {
    {"Lzma2Solid", L"APP.7Z", L"app.7z"},
    {"Lzma", L"MODE_LZMA.7Z", L"mode_lzma.7z"},
    {"BcjX86", L"MODE_BCJ.7Z", L"mode_bcj.7z"},
    {"Bcj2", L"MODE_BCJ2.7Z", L"mode_bcj2.7z"},
    {"Delta", L"MODE_DELTA.7Z", L"mode_delta.7z"},
    {"Arm64", L"MODE_ARM64.7Z", L"mode_arm64.7z"},
    {"Copy", L"MODE_COPY.7Z", L"mode_copy.7z"},
    {"NonSolid", L"MODE_NONSOLID.7Z", L"mode_nonsolid.7z"},
    {"SmallBlocks", L"MODE_SMALLBLOCKS.7Z", L"mode_smallblocks.7z"},
    {"Ppmd", L"MODE_PPMD.7Z", L"mode_ppmd.7z"},
    {"Bzip2", L"MODE_BZIP2.7Z", L"mode_bzip2.7z"},
    {"Deflate", L"MODE_DEFLATE.7Z", L"mode_deflate.7z"},
    {"PowerPc", L"MODE_PPC.7Z", L"mode_ppc.7z"},
    {"Sparc", L"MODE_SPARC.7Z", L"mode_sparc.7z"},
    {"Ia64", L"MODE_IA64.7Z", L"mode_ia64.7z"},
    {"Arm", L"MODE_ARM.7Z", L"mode_arm.7z"},
    {"ArmThumb", L"MODE_ARMT.7Z", L"mode_armt.7z"},
    {"RiscV", L"MODE_RISCV.7Z", L"mode_riscv.7z"},
    {"BcjDeflate", L"MODE_BCJ_DEFLATE.7Z", L"mode_bcj_deflate.7z"},
};

INSTANTIATE_TEST_SUITE_P(Table, RoundTrip, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// The comparison itself must see a difference in each property it claims to check.
TEST(RoundTripComparison, NoticesEachKindOfDifference) {
    ravlo::test::TestEngine engine;
    ravlo::test::ScratchDir dest;
    // The tree must first match the fixture, so every difference found afterwards comes from the
    // changes made below.
    ASSERT_EQ(ravlo::test::RunLua(engine, "return Lua_UnCompress7z('APP.7Z', " + LuaString(dest.Path()) + ")").value,
              "true");
    // Rewriting the file changes both its bytes and its last-write time, which is why it is
    // expected to show up twice.
    ravlo::test::WriteFileText(dest / L"many\\item00.txt", "changed");
    SetFileAttributesW((dest / L"readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    // The handle is opened with FILE_WRITE_ATTRIBUTES only, so only the time moves and the content
    // stays the same.
    HANDLE file = CreateFileW((dest / L"timed.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME time{12345, 12345};
    // Only the last-write argument is set; the creation and access times are passed as null.
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    RemoveDirectoryW((dest / L"empty_dir").c_str());
    ravlo::test::WriteFileText(dest / L"stray.txt", "x");
    const std::vector<std::string> expected = {"content many\\item00.txt", "time many\\item00.txt", "missing empty_dir",
                                               "read-only readonly.txt", "time timed.txt", "extra stray.txt"};
    auto differences = ravlo::test::CompareTrees(ravlo::test::FixtureTree(), dest.Path());
    // CompareTrees reports in two passes, each in map order. Sorting both lists makes the check
    // independent of that order.
    std::sort(differences.begin(), differences.end());
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(differences, sorted);
}

}  // namespace
