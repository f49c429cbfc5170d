/*
 * Helpers for the payload tests: they find the fixture folder and its archives, read files as
 * bytes, and compare two folder trees. Tree walks a folder recursively into a map keyed by
 * relative path, with backslashes between components. CompareTrees, CountEntries and ListFiles all
 * work from that snapshot, so their results come in map key order.
 */
#include "tests/payload/payload_fixtures.h"

#include <windows.h>

#include <map>

#include "common/text.h"
#include "tests/support/scratch_dir.h"

namespace ravlo::test {
namespace {

// Kind, attributes and last-write time as the folder search reported them. CompareTrees uses the
// time and attributes only for files.
struct Item {
    bool folder;
    DWORD attributes;
    FILETIME written;
};

// Walks depth first, and an empty relative path means the root itself. A folder that cannot be
// searched adds nothing and gives no error.
void Walk(const std::wstring& root, const std::wstring& relative, std::map<std::wstring, Item>& items) {
    WIN32_FIND_DATAW found;
    const std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        // Skipping these keeps the walk from recursing into the folder itself or its parent.
        if (name == L"." || name == L"..") continue;
        const std::wstring child = relative.empty() ? name : relative + L"\\" + name;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        items[child] = Item{isFolder, found.dwFileAttributes, found.ftLastWriteTime};
        if (isFolder) Walk(root, child, items);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

std::map<std::wstring, Item> Tree(const std::wstring& root) {
    std::map<std::wstring, Item> items;
    Walk(root, L"", items);
    return items;
}

}  // namespace

std::wstring FixtureDir() {
    // The build-time path comes as UTF-8 and gets "Z:" in front, with slashes turned to
    // backslashes. For example, "/b/fx" becomes "Z:\b\fx".
    std::wstring dir = L"Z:" + Utf8ToWide(RAVLO_PAYLOAD_FIXTURES);
    for (wchar_t& c : dir) {
        if (c == L'/') c = L'\\';
    }
    return dir;
}

std::wstring FixtureTree() { return FixtureDir() + L"\\tree"; }

std::wstring FixtureArchive(const std::wstring& fileName) { return FixtureDir() + L"\\archives\\" + fileName; }

std::vector<unsigned char> ReadBytes(const std::wstring& path) {
    const std::string text = ReadFileText(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::vector<std::string> CompareTrees(const std::wstring& expected, const std::wstring& actual) {
    const auto want = Tree(expected);
    const auto got = Tree(actual);
    std::vector<std::string> differences;
    // A name that is missing or of the other kind gets one line and no further checks. A file can
    // get its content, time and read-only lines together.
    for (const auto& [name, item] : want) {
        const auto found = got.find(name);
        const std::string shown = WideToUtf8(name);
        if (found == got.end()) {
            differences.push_back("missing " + shown);
            continue;
        }
        if (found->second.folder != item.folder) {
            differences.push_back("kind " + shown);
            continue;
        }
        if (item.folder) continue;
        if (ReadFileText(expected + L"\\" + name) != ReadFileText(actual + L"\\" + name)) {
            differences.push_back("content " + shown);
        }
        if (CompareFileTime(&item.written, &found->second.written) != 0) differences.push_back("time " + shown);
        // The XOR keeps the bits that differ; the mask limits the check to read-only, so other
        // attribute changes are not reported.
        if ((item.attributes ^ found->second.attributes) & FILE_ATTRIBUTE_READONLY) {
            differences.push_back("read-only " + shown);
        }
    }
    // A second pass over the actual tree reports the names the expected tree lacks.
    for (const auto& [name, item] : got) {
        if (want.count(name) == 0) differences.push_back("extra " + WideToUtf8(name));
    }
    return differences;
}

// Escapes byte by byte over the UTF-8 text, only backslashes and quotes. For example, C:\d becomes
// "C:\\d".
std::string LuaString(const std::wstring& text) {
    std::string quoted = "\"";
    for (char c : WideToUtf8(text)) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

size_t CountEntries(const std::wstring& root) { return Tree(root).size(); }

std::vector<std::wstring> ListFiles(const std::wstring& root) {
    std::vector<std::wstring> files;
    // The list comes out sorted because the map is ordered by relative path.
    for (const auto& [name, item] : Tree(root)) {
        if (!item.folder) files.push_back(name);
    }
    return files;
}

}  // namespace ravlo::test
