/*
 * Checks how MakeEntryPath turns the destination and an entry's stored name into a full path, and
 * which names it turns down. The table gives the result for each name, and every failure must
 * leave the output path as it was. The fixed tests check the joined text and folderEnds. That list
 * holds the offsets into full where each parent folder ends, so a caller can take each folder's
 * path as a prefix. They also check the length limits at their exact edges, and show that an
 * extended-length destination lifts those limits but keeps every other rule.
 */
#include "payload/entry_path.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using ravlo::EntryPath;
using ravlo::EntryPathResult;

// Seven units long. The length arithmetic below and the TooLong rows of the table depend on that
// count.
const std::wstring kDest = L"C:\\dest";

struct NameCase {
    const char* name;
    std::wstring stored;
    EntryPathResult expected;
};

class EntryNames : public ::testing::TestWithParam<NameCase> {};

// Filling full with a marker first shows that a refused name leaves the output alone. When the
// result is Ok the marker is overwritten, so only failures are checked.
TEST_P(EntryNames, AreAcceptedOnlyInsideTheDestination) {
    EntryPath path;
    path.full = L"untouched";
    // Every table row is built as a file entry (false), so the folder limit never applies here.
    EXPECT_EQ(ravlo::MakeEntryPath(kDest, GetParam().stored, false, path), GetParam().expected);
    if (GetParam().expected != EntryPathResult::Ok) {
        EXPECT_EQ(path.full, L"untouched");
    }
}

// Edge rows: "ComponentOf255" passes the per-component rule but 7 + 1 + 255 = 263 units is over
// the 259-unit path limit, so it is TooLong. "ComponentOver255" is Unsafe even though it is also
// too long. A name that reduces to nothing, such as "./", gives Destination instead of Ok.
const NameCase kNameCases[] = {
    {"PlainFile", L"file.txt", EntryPathResult::Ok},
    {"NestedWithSlashes", L"a/b/c.txt", EntryPathResult::Ok},
    {"NestedWithBackslashes", L"a\\b\\c.txt", EntryPathResult::Ok},
    {"CjkName", L"\u6570\u636e/\u6587\u4ef6.txt", EntryPathResult::Ok},
    {"DotsInsideName", L"a..b/.hidden/x..y", EntryPathResult::Ok},
    {"LeadingBlank", L" lead.txt", EntryPathResult::Ok},
    {"DeviceLikeButLonger", L"CONSOLE/COM10/LPT/NULL.txt/AUXX", EntryPathResult::Ok},
    {"Empty", L"", EntryPathResult::Unsafe},
    {"ParentFirst", L"../evil.txt", EntryPathResult::Unsafe},
    {"ParentInside", L"a/../../evil.txt", EntryPathResult::Unsafe},
    {"ParentBackslash", L"a\\..\\..\\evil.txt", EntryPathResult::Unsafe},
    {"ParentAlone", L"..", EntryPathResult::Unsafe},
    {"LeadingCurrentFolder", L"./x", EntryPathResult::Ok},
    {"ThreeDots", L"a/.../x", EntryPathResult::Unsafe},
    {"TrailingDot", L"name.", EntryPathResult::Unsafe},
    {"TrailingBlank", L"a /x", EntryPathResult::Unsafe},
    {"RootedSlash", L"/etc/x", EntryPathResult::Unsafe},
    {"RootedBackslash", L"\\Windows\\x.dll", EntryPathResult::Unsafe},
    {"DriveAbsolute", L"C:\\evil.txt", EntryPathResult::Unsafe},
    {"DriveRelative", L"C:evil.txt", EntryPathResult::Unsafe},
    {"Unc", L"\\\\server\\share\\x", EntryPathResult::Unsafe},
    {"ExtendedPrefix", L"\\\\?\\C:\\x", EntryPathResult::Unsafe},
    {"DevicePrefix", L"\\\\.\\PhysicalDrive0", EntryPathResult::Unsafe},
    {"AlternateStream", L"file.txt:hidden", EntryPathResult::Unsafe},
    {"EmptyComponent", L"a//b", EntryPathResult::Ok},
    {"TrailingSeparator", L"a/", EntryPathResult::Ok},
    {"CurrentFolderThenParent", L"./../evil.txt", EntryPathResult::Unsafe},
    {"CurrentFolderThenRooted", L".//etc/x", EntryPathResult::Ok},  // relative: below the destination
    {"CurrentFolderThenDrive", L"./C:\\evil.txt", EntryPathResult::Unsafe},
    {"CurrentFolderThenStream", L"./a/file.txt:hidden", EntryPathResult::Unsafe},
    {"CurrentFolderThenDevice", L"./a/./nul.txt", EntryPathResult::Unsafe},
    {"ParentAfterDots", L"a/./../../x", EntryPathResult::Unsafe},
    {"OnlyCurrentFolder", L"./", EntryPathResult::Destination},
    {"OnlyDotsAndSeparators", L".//./.", EntryPathResult::Destination},
    {"RootedCurrentFolder", L"/./x", EntryPathResult::Unsafe},
    {"Wildcard", L"a*.txt", EntryPathResult::Unsafe},
    {"Question", L"a?.txt", EntryPathResult::Unsafe},
    {"Pipe", L"a|b", EntryPathResult::Unsafe},
    {"AngleAndQuote", L"a<b>\"c", EntryPathResult::Unsafe},
    {"ControlCharacter", L"a\x01.txt", EntryPathResult::Unsafe},
    {"Con", L"CON", EntryPathResult::Unsafe},
    {"NulLowerWithExtension", L"nul.txt", EntryPathResult::Unsafe},
    {"AuxInFolder", L"a/Aux.tar.gz", EntryPathResult::Unsafe},
    {"PrnAsFolder", L"prn/x.txt", EntryPathResult::Unsafe},
    {"Com1", L"COM1", EntryPathResult::Unsafe},
    {"Lpt9WithExtension", L"lpt9.log", EntryPathResult::Unsafe},
    {"Com0", L"com0", EntryPathResult::Unsafe},
    {"ComSuperscriptOne", L"COM\u00b9", EntryPathResult::Unsafe},
    {"ConBlankBeforeExtension", L"CON .txt", EntryPathResult::Unsafe},
    {"ConsoleInput", L"CONIN$", EntryPathResult::Unsafe},
    {"ComponentOf255", std::wstring(255, L'a'), EntryPathResult::TooLong},  // fits the component rule, not MAX_PATH
    {"ComponentOver255", std::wstring(256, L'a'), EntryPathResult::Unsafe},
    {"PathOverMaxPath", std::wstring(200, L'a') + L"/" + std::wstring(100, L'b'), EntryPathResult::TooLong},
};

INSTANTIATE_TEST_SUITE_P(Table, EntryNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names as other archivers write them: "." components and empty ones are dropped, so the path and
// its folders are those of the plain name.
TEST(EntryPathBuild, DropsCurrentFolderAndEmptyComponents) {
    // Each pair is a stored name and whether it is a folder entry. After the "." and empty
    // components are dropped, all six reduce to a\b\c.txt, including the trailing "/" and "/." on
    // the folder names.
    const std::pair<const wchar_t*, bool> names[] = {
        {L"./a/b/c.txt", false}, {L"a//b///c.txt", false}, {L"././a/./b/c.txt", false},
        {L"a\\.\\b\\\\c.txt", false}, {L"./a/b/c.txt/", true}, {L"a/b/c.txt/.", true},
    };
    for (const auto& [name, isFolder] : names) {
        EntryPath path;
        ASSERT_EQ(ravlo::MakeEntryPath(kDest, name, isFolder, path), EntryPathResult::Ok) << name;
        EXPECT_EQ(path.full, L"C:\\dest\\a\\b\\c.txt") << name;
        // Only the two parent folders, a and a\b, are listed. The entry itself is not, even when
        // it is a folder.
        ASSERT_EQ(path.folderEnds.size(), 2u) << name;
        EXPECT_EQ(path.full.substr(0, path.folderEnds[1]), L"C:\\dest\\a\\b") << name;
    }
}

TEST(EntryPathBuild, JoinsWithBackslashesAndListsFolders) {
    EntryPath path;
    ASSERT_EQ(ravlo::MakeEntryPath(kDest, L"a/b\\c.txt", false, path), EntryPathResult::Ok);
    EXPECT_EQ(path.full, L"C:\\dest\\a\\b\\c.txt");
    ASSERT_EQ(path.folderEnds.size(), 2u);
    EXPECT_EQ(path.full.substr(0, path.folderEnds[0]), L"C:\\dest\\a");
    EXPECT_EQ(path.full.substr(0, path.folderEnds[1]), L"C:\\dest\\a\\b");

    // The same EntryPath is reused. The empty folderEnds shows that the earlier call's offsets are
    // replaced, not kept. A single-component name has no parent folder.
    ASSERT_EQ(ravlo::MakeEntryPath(kDest, L"single", true, path), EntryPathResult::Ok);
    EXPECT_EQ(path.full, L"C:\\dest\\single");
    EXPECT_TRUE(path.folderEnds.empty());
}

// The limits count the terminating zero: a file path of 259 units fits, 260 does not; a folder
// (or a file's parent folder) must stay below 248.
TEST(EntryPathBuild, AppliesThePlatformLimitsAtTheirEdges) {
    // MAX_PATH is 260, so room = 259 - (7 + 1) = 251. A 251-unit name gives a 259-unit path, which
    // is Ok; 252 units gives 260, which is TooLong.
    const size_t room = MAX_PATH - 1 - (kDest.size() + 1);  // units left for the name of a 259-unit path
    EntryPath path;
    EXPECT_EQ(ravlo::MakeEntryPath(kDest, std::wstring(room, L'f'), false, path), EntryPathResult::Ok);
    EXPECT_EQ(path.full.size(), size_t{MAX_PATH - 1});
    EXPECT_EQ(ravlo::MakeEntryPath(kDest, std::wstring(room + 1, L'f'), false, path), EntryPathResult::TooLong);

    // folderRoom = 260 - 12 - 1 - 8 = 239, giving a 247-unit folder path. One more unit reaches
    // 248 and is refused.
    const size_t folderRoom = MAX_PATH - 12 - 1 - (kDest.size() + 1);
    EXPECT_EQ(ravlo::MakeEntryPath(kDest, std::wstring(folderRoom, L'd'), true, path), EntryPathResult::Ok);
    EXPECT_EQ(ravlo::MakeEntryPath(kDest, std::wstring(folderRoom + 1, L'd'), true, path), EntryPathResult::TooLong);
    // The file path here is 248 + 2 = 250 units, under 259, yet it is refused because its parent
    // folder reaches 248.
    EXPECT_EQ(ravlo::MakeEntryPath(kDest, std::wstring(folderRoom + 1, L'd') + L"/x", false, path),
              EntryPathResult::TooLong);
}

TEST(EntryPathBuild, ExtendedLengthDestinationAllowsLongPaths) {
    const std::wstring name = std::wstring(200, L'a') + L"/" + std::wstring(200, L'b');
    EntryPath path;
    EXPECT_EQ(ravlo::MakeEntryPath(L"\\\\?\\C:\\dest", name, false, path), EntryPathResult::Ok);
    EXPECT_EQ(path.full, L"\\\\?\\C:\\dest\\" + std::wstring(200, L'a') + L"\\" + std::wstring(200, L'b'));
    // The extended-length prefix lifts only the length limits: a parent step is still Unsafe.
    EXPECT_EQ(ravlo::MakeEntryPath(L"\\\\?\\C:\\dest", L"../x", false, path), EntryPathResult::Unsafe);
}

}  // namespace
