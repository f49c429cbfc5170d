// The directory walk: every entry but "." and "..", with its full path and attributes, through the
// wide and the ANSI functions; a visitor that stops the walk; deletion while walking.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "common/directory_walk.h"
#include "tests/support/scratch_dir.h"

namespace {

using ravlo::test::Exists;
using ravlo::test::MakeDirs;
using ravlo::test::ScratchDir;
using ravlo::test::WriteFileText;

using Seen = std::set<std::tuple<std::wstring, std::wstring, bool>>;  // name, path, is a folder

// Narrows each UTF-16 unit to one char, so the result is right only for ASCII text, as the
// parameter name requires.
std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

// A folder holding two files (one hidden and read-only), an empty folder and a folder with a file.
std::wstring MakeFixture(const ScratchDir& scratch) {
    const std::wstring root = scratch / L"walk";
    MakeDirs(root + L"\\sub");
    MakeDirs(root + L"\\empty");
    WriteFileText(root + L"\\a.txt", "a");
    WriteFileText(root + L"\\b.log", "b");
    // Hidden and read-only are set so the walk can be checked to report attributes as they are,
    // not just the directory bit.
    SetFileAttributesW((root + L"\\b.log").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    // inner.txt sits one level down; it must not appear in a walk of `root`, showing the walk does
    // not descend.
    WriteFileText(root + L"\\sub\\inner.txt", "c");
    return root;
}

// Only the top-level entries, with full paths built as folder + L"\\" + name, and the folder flag
// set for empty and sub.
Seen FixtureEntries(const std::wstring& folder) {
    return {{L"a.txt", folder + L"\\a.txt", false},
            {L"b.log", folder + L"\\b.log", false},
            {L"empty", folder + L"\\empty", true},
            {L"sub", folder + L"\\sub", true}};
}

TEST(WalkDirectory, VisitsEveryEntryButTheDotsWithPathAndAttributes) {
    ScratchDir scratch(L"walk");
    const std::wstring root = MakeFixture(scratch);
    Seen seen;
    DWORD hiddenAttributes = 0;
    EXPECT_TRUE(ravlo::WalkDirectory(root, [&](const ravlo::DirectoryEntry& entry) {
        seen.emplace(entry.name, entry.path, (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        // Keeps the attributes of b.log so the check below can see both flags came through.
        if (std::wstring(entry.name) == L"b.log") hiddenAttributes = entry.attributes;
        return true;
    }));
    EXPECT_EQ(seen, FixtureEntries(root));  // not inner.txt: the walk does not descend
    EXPECT_EQ(hiddenAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
}

TEST(WalkDirectory, AnsiWalkSeesTheSameEntries) {
    ScratchDir scratch(L"walk");
    const std::wstring root = MakeFixture(scratch);
    std::set<std::tuple<std::string, std::string, bool>> seen;
    // The char overload takes a narrow path and hands the visitor BasicDirectoryEntry<char>.
    EXPECT_TRUE(ravlo::WalkDirectory(Narrow(root), [&](const ravlo::BasicDirectoryEntry<char>& entry) {
        seen.emplace(entry.name, entry.path, (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        return true;
    }));
    std::set<std::tuple<std::string, std::string, bool>> expected;
    // The expected set is the wide fixture narrowed, so both overloads must agree entry by entry.
    for (const auto& [name, path, folder] : FixtureEntries(root)) expected.emplace(Narrow(name), Narrow(path), folder);
    EXPECT_EQ(seen, expected);
}

TEST(WalkDirectory, PatternSelectsAndFolderNamesThePaths) {
    ScratchDir scratch(L"walk");
    const std::wstring root = MakeFixture(scratch);
    Seen seen;
    // The first argument is the search pattern and the second the folder prefixed to each name, so
    // paths stay full even when the pattern has a wildcard.
    EXPECT_TRUE(ravlo::WalkDirectory(root + L"\\*.log", root, [&](const ravlo::DirectoryEntry& entry) {
        seen.emplace(entry.name, entry.path, (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        return true;
    }));
    EXPECT_EQ(seen, (Seen{{L"b.log", root + L"\\b.log", false}}));
}

TEST(WalkDirectory, VisitorStopsTheWalk) {
    ScratchDir scratch(L"walk");
    const std::wstring root = MakeFixture(scratch);
    int visits = 0;
    // Returning false from the visitor ends the walk after the first entry, yet the walk still
    // returns true.
    EXPECT_TRUE(ravlo::WalkDirectory(root, [&](const ravlo::DirectoryEntry&) {
        ++visits;
        return false;
    }));
    EXPECT_EQ(visits, 1);
}

TEST(WalkDirectory, NothingToSearchIsFalseAnEmptyFolderIsTrue) {
    ScratchDir scratch(L"walk");
    const std::wstring root = MakeFixture(scratch);
    int visits = 0;
    const auto count = [&](const ravlo::DirectoryEntry&) {
        ++visits;
        return true;
    };
    // False for a folder that does not exist, for a file, and for a pattern that matches nothing.
    EXPECT_FALSE(ravlo::WalkDirectory(root + L"\\missing", count));
    EXPECT_FALSE(ravlo::WalkDirectory(root + L"\\a.txt", count));  // a file has no entries
    EXPECT_FALSE(ravlo::WalkDirectory(root + L"\\*.none", root, count));
    EXPECT_FALSE(ravlo::WalkDirectory(Narrow(root + L"\\missing"), [&](const ravlo::BasicDirectoryEntry<char>&) {
        ++visits;
        return true;
    }));
    // True for a folder with no entries but "." and "..", which the visitor never sees, so
    // `visits` stays 0.
    EXPECT_TRUE(ravlo::WalkDirectory(root + L"\\empty", count));  // only "." and ".."
    EXPECT_EQ(visits, 0);
}

TEST(WalkDirectory, VisitorMayDeleteEveryEntryAndThenTheFolder) {
    ScratchDir scratch(L"walk");
    const std::wstring root = scratch / L"many";
    MakeDirs(root);
    // 60 files, each deleted by the visitor while the walk is still enumerating the folder.
    for (int i = 0; i < 60; ++i) WriteFileText(root + L"\\f" + std::to_wstring(i) + L".txt", "x");
    int deleted = 0;
    EXPECT_TRUE(ravlo::WalkDirectory(root, [&](const ravlo::DirectoryEntry& entry) {
        if (DeleteFileW(entry.path.c_str())) ++deleted;
        return true;
    }));
    // Every file is seen and deleted once: deletion during the walk makes it neither skip nor
    // stop.
    EXPECT_EQ(deleted, 60);
    // The folder can be removed once the walk has returned and every file is gone; the error code
    // is printed on failure.
    EXPECT_TRUE(RemoveDirectoryW(root.c_str())) << GetLastError();
    EXPECT_FALSE(Exists(root));
}

}  // namespace
