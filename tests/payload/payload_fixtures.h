// Fixtures of the payload tests: the build-time tree and archives (seen through drive Z:), tree
// comparison, and Lua text helpers.
#pragma once

#include <string>
#include <vector>

namespace ravlo::test {

std::wstring FixtureDir();                                  // the build-time fixture folder
std::wstring FixtureTree();                                 // the tree every mode archive holds
std::wstring FixtureArchive(const std::wstring& fileName);  // archives/<fileName>, original bytes

std::vector<unsigned char> ReadBytes(const std::wstring& path);

// Differences between two trees, one line each ("missing a/b", "content x", ...): names of files
// and folders, file bytes, last-write times and the read-only attribute. Empty when identical.
std::vector<std::string> CompareTrees(const std::wstring& expected, const std::wstring& actual);

// `text` as a Lua string literal (UTF-8, backslashes and quotes escaped).
std::string LuaString(const std::wstring& text);

// Number of files and folders below `root` (0 for an empty or missing folder).
size_t CountEntries(const std::wstring& root);

// Paths of the files (not folders) below `root`, relative to it, "\" between components, sorted.
std::vector<std::wstring> ListFiles(const std::wstring& root);

}  // namespace ravlo::test
