/*
 * Tests ravlo::DeleteDirectories and ravlo::DeleteDirectoriesEx on real trees built in a
 * ScratchDir, then checks what is left with Exists. The cases cover a whole tree with files of
 * unusual attributes, a tree that is the current directory, a wildcard pattern that clears matches
 * but keeps their folder, inputs that must delete nothing, a file held open that is reported
 * through the callback, and links whose targets must survive.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "hostlib/directory_removal.h"
#include "tests/hostlib/host_test.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_capture.h"

namespace {

using ravlo::test::Exists;
using ravlo::test::MakeDirs;
using ravlo::test::ScratchDir;
using ravlo::test::WriteFileText;

// Replaces every attribute of the item with read-only alone; the result of the call is not
// checked.
void MakeReadOnly(const std::wstring& path) { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY); }

TEST(DeleteDirectories, RemovesReadOnlyFilesAndNestedEmptyFolders) {
    ScratchDir scratch(L"del");
    const std::wstring root = scratch / L"tree";
    MakeDirs(root + L"\\a\\b\\c");
    MakeDirs(root + L"\\empty1\\empty2");
    WriteFileText(root + L"\\top.txt", "1");
    WriteFileText(root + L"\\a\\b\\ro.txt", "2");
    // The tree holds a read-only file here and a hidden system file below, so removal must work
    // past attributes that differ from a plain file's.
    MakeReadOnly(root + L"\\a\\b\\ro.txt");
    WriteFileText(root + L"\\a\\hidden.txt", "3");
    SetFileAttributesW((root + L"\\a\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

    ravlo::test::TraceCapture traces;
    ravlo::DeleteDirectories(root);
    EXPECT_FALSE(Exists(root));
    // The trace must name the engine function and the exact root that was passed in.
    EXPECT_TRUE(traces.Contains(L"qv VellScriptEngine::DeleteDirectories " + root));
}

TEST(DeleteDirectories, LeavesTheCurrentDirectoryBeforeRemovingIt) {
    ScratchDir scratch(L"del");
    const std::wstring root = scratch / L"cwd";
    MakeDirs(root + L"\\inner");
    // The process's current directory is inside the tree. The test expects the removal to move it
    // to the tree's parent first, as the check of GetCurrentDirectoryW below shows.
    ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
    ravlo::DeleteDirectories(root);
    EXPECT_FALSE(Exists(root));
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(std::wstring(current), scratch.Path());
}

TEST(DeleteDirectories, PatternRemovesMatchesAndKeepsTheFolder) {
    ScratchDir scratch(L"del");
    const std::wstring root = scratch / L"pat";
    // A folder whose name matches the pattern is removed with everything inside it, not only
    // files.
    MakeDirs(root + L"\\sub.tmp\\deep");
    WriteFileText(root + L"\\sub.tmp\\deep\\x.txt", "x");
    WriteFileText(root + L"\\a.tmp", "a");
    // The upper-case extension must still match "*.tmp", so pattern matching ignores case.
    WriteFileText(root + L"\\b.TMP", "b");
    WriteFileText(root + L"\\keep.txt", "k");
    MakeReadOnly(root + L"\\a.tmp");
    ravlo::DeleteDirectories(root + L"\\*.tmp");
    EXPECT_TRUE(Exists(root));
    EXPECT_TRUE(Exists(root + L"\\keep.txt"));
    for (const wchar_t* gone : {L"\\a.tmp", L"\\b.TMP", L"\\sub.tmp"}) EXPECT_FALSE(Exists(root + gone));
}

TEST(DeleteDirectories, MissingPathsAndOverlongPatternsRemoveNothing) {
    ScratchDir scratch(L"del");
    WriteFileText(scratch / L"keep.txt", "k");
    ravlo::DeleteDirectories(scratch / L"missing");
    ravlo::DeleteDirectories(scratch / L"*.none");
    // A single name segment of 300 characters pushes the path past MAX_PATH.
    ravlo::DeleteDirectories(scratch / (std::wstring(300, L'x') + L"\\*.*"));
    ravlo::DeleteDirectories(L"");
    EXPECT_TRUE(Exists(scratch / L"keep.txt"));
}

TEST(DeleteDirectoriesEx, ReportsALockedFileOnceAndKeepsItsFolder) {
    ScratchDir scratch(L"del");
    const std::wstring root = scratch / L"locked";
    MakeDirs(root + L"\\sub");
    WriteFileText(root + L"\\free.txt", "f");
    WriteFileText(root + L"\\sub\\held.txt", "h");
    // Opened with read sharing only, so deleting this file fails with ERROR_SHARING_VIOLATION
    // while the handle lives.
    ravlo::unique_hfile held(CreateFileW((root + L"\\sub\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);

    std::vector<std::pair<std::wstring, DWORD>> reports;
    ravlo::DeleteDirectoriesEx(root, [&](const std::wstring& path, DWORD code) {
        reports.emplace_back(path, code);
        // The callback's return value of 1 is passed back to DeleteDirectoriesEx; the test then
        // expects exactly one report for the locked file.
        return 1;
    });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, root + L"\\sub\\held.txt");
    EXPECT_EQ(reports[0].second, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(Exists(root + L"\\free.txt"));
    EXPECT_TRUE(Exists(root + L"\\sub\\held.txt"));
    // The root survives because "sub" still holds the locked file and cannot be emptied.
    EXPECT_TRUE(Exists(root));
}

// Driven by tests/hostlib/directory_links.sh, which plants links from the Linux side (Wine cannot
// make them itself), runs this case alone and checks afterwards that nothing outside the tree was
// touched. Disabled in the ordinary run; in a prefix it fails when the planted tree is not named.
TEST(DirectoryLinks, DISABLED_AreRemovedWithoutEnteringTheirTargets) {
    // Gives no value unless the script has planted the tree, which leads to the skip below.
    const std::optional<std::wstring> planted = ravlo::test::PlantedLinkTree();
    if (!planted) GTEST_SKIP() << "run through directory_links.sh";
    const std::wstring& root = *planted;
    const DWORD linkAttributes = GetFileAttributesW((root + L"\\tree\\link").c_str());
    ASSERT_NE(linkAttributes, INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT) << "the planted link must look like a link";
    ravlo::DeleteDirectories(root + L"\\tree");
    // Here the root passed in is itself a link, not a folder that contains one.
    ravlo::DeleteDirectories(root + L"\\rootlink");
    // Everything really inside the tree is gone; the links' targets keep their contents, and an
    // empty target stays as well. (Wine cannot remove its symbolic links apart from their
    // targets, so the links themselves stay here; Windows removes them.)
    EXPECT_FALSE(Exists(root + L"\\tree\\sub"));
    EXPECT_TRUE(Exists(root + L"\\outside\\keep.txt"));
    EXPECT_TRUE(Exists(root + L"\\outside\\inner\\deep.txt"));
    EXPECT_TRUE(Exists(root + L"\\emptytarget")) << "an empty target is a folder of its own too";
}

}  // namespace
