// The path helpers: the growing calls give the platform's whole answer, also past MAX_PATH, and
// the MAX_PATH tests draw the line where a fixed buffer of 260 units would overflow.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"
#include "tests/support/scratch_dir.h"

namespace {

using ravlo::test::ScratchDir;

// Sets an environment variable for the lifetime of the object, then restores the old value.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        std::vector<wchar_t> old(32768);
        had_ = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size())) != 0;
        old_ = old.data();
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring old_;
};

// A folder path of exactly `length` units (4 or more) below C:\, in names of at most 41 units
// (nothing is created).
std::wstring FolderOfLength(size_t length) {
    std::wstring path = L"C:";
    while (length - path.size() > 42) path += L'\\' + std::wstring(40, L'd');
    return path + L'\\' + std::wstring(length - path.size() - 1, L'e');
}

TEST(FitsMaxPath, DrawsTheLineAtTheTerminatingZero) {
    struct Case {
        size_t length;
        size_t appended;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, true},     {259, 0, true},    {260, 0, false}, {300, 0, false},
        {246, 13, true},  {247, 13, false},  {247, 12, true}, {259, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ravlo::FitsMaxPath(std::wstring(c.length, L'a'), c.appended), c.fits)
            << c.length << " + " << c.appended;
        EXPECT_EQ(ravlo::FitsMaxPath(std::string(c.length, 'a'), c.appended), c.fits) << c.length << " + " << c.appended;
    }
}

TEST(WithinMaxPath, KeepsOnlyNonEmptyPathsThatFit) {
    EXPECT_EQ(ravlo::WithinMaxPath(L""), std::nullopt);
    EXPECT_EQ(ravlo::WithinMaxPath(FolderOfLength(259)), FolderOfLength(259));
    EXPECT_EQ(ravlo::WithinMaxPath(FolderOfLength(260)), std::nullopt);
}

TEST(FullPathName, ResolvesRelativeAndDottedPathsOfAnyLength) {
    ScratchDir dir(L"paths");
    ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
    const std::wstring deep = FolderOfLength(700);
    struct Case {
        std::wstring path;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"file.txt", dir / L"file.txt"},
        {L"a\\..\\b\\.\\c", dir / L"b\\c"},
        {L"C:\\x\\..\\y", L"C:\\y"},
        {FolderOfLength(259), FolderOfLength(259)},
        {FolderOfLength(260), FolderOfLength(260)},
        {deep + L"\\sub\\..\\name.txt", deep + L"\\name.txt"},  // 709 units: far past the first buffer
    };
    for (const Case& c : cases) EXPECT_EQ(ravlo::FullPathName(c.path), c.expected) << c.path.size();
    EXPECT_EQ(ravlo::FullPathName(L""), L"");  // the platform refuses an empty path
}

TEST(CurrentDirectory, IsWhereTheProcessStands) {
    ScratchDir dir(L"paths");
    ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
    EXPECT_EQ(ravlo::CurrentDirectory(), dir.Path());
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
    EXPECT_EQ(ravlo::CurrentDirectory(), L"C:\\");
}

TEST(ExpandEnvironment, ExpandsTextOfAnyLength) {
    const std::wstring longValue(1000, L'v');
    ScopedVariable shortVariable(L"RAVLO_PATHS_SHORT", L"short");
    ScopedVariable longVariable(L"RAVLO_PATHS_LONG", longValue);
    struct Case {
        std::wstring text;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"%RAVLO_PATHS_SHORT%\\x", L"short\\x"},
        {L"C:\\%RAVLO_PATHS_LONG%\\end", L"C:\\" + longValue + L"\\end"},
        {std::wstring(258, L'a') + L"%RAVLO_PATHS_SHORT%", std::wstring(258, L'a') + L"short"},
        {L"%RAVLO_PATHS_UNSET%", L"%RAVLO_PATHS_UNSET%"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(ravlo::ExpandEnvironment(c.text), c.expected) << c.text.size();
}

// The platform cuts a text or an expansion longer than 32,766 units without a word, and reads a
// text only up to a NUL unit inside it: such a text gives nothing (the empty string through
// ExpandEnvironment), never a cut expansion. Up to the limit, and for an empty expansion, the whole
// text comes back.
TEST(ExpandEnvironment, IsWholeOrNothing) {
    const std::wstring value(20000, L'v');
    ScopedVariable longVariable(L"RAVLO_PATHS_20000", value);
    ScopedVariable emptyVariable(L"RAVLO_PATHS_EMPTY", L"");
    ScopedVariable shortVariable(L"RAVLO_PATHS_SHORT", L"short");
    struct Case {
        const char* name;
        std::wstring text;
        std::optional<std::wstring> expected;
    };
    const Case cases[] = {
        {"ExpansionAtTheLimit", std::wstring(12766, L'a') + L"%RAVLO_PATHS_20000%", std::wstring(12766, L'a') + value},
        {"ExpansionOneOverTheLimit", std::wstring(12767, L'a') + L"%RAVLO_PATHS_20000%", std::nullopt},
        {"ExpansionFarOverTheLimit", L"%RAVLO_PATHS_20000%\\%RAVLO_PATHS_20000%", std::nullopt},
        {"PlainTextAtTheLimit", std::wstring(32766, L'p'), std::wstring(32766, L'p')},
        {"PlainTextOneOverTheLimit", std::wstring(32767, L'p'), std::nullopt},
        {"NulInside", std::wstring(L"%RAVLO_PATHS_SHORT%\0tail", 24), std::nullopt},
        {"NulAtTheEnd", std::wstring(L"short\0", 6), std::nullopt},
        {"EmptyVariable", L"%RAVLO_PATHS_EMPTY%", std::wstring()},
        {"EmptyText", L"", std::wstring()},
    };
    // Compared by length and content, so a failure does not print texts of 32,000 units.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::wstring> expanded = ravlo::TryExpandEnvironment(c.text);
        EXPECT_EQ(expanded.has_value(), c.expected.has_value()) << (expanded ? expanded->size() : 0);
        if (expanded && c.expected) {
            EXPECT_EQ(expanded->size(), c.expected->size());
            EXPECT_TRUE(*expanded == *c.expected);
        }
        const std::wstring text = ravlo::ExpandEnvironment(c.text);
        EXPECT_EQ(text.size(), c.expected.value_or(std::wstring()).size());
        EXPECT_TRUE(text == c.expected.value_or(std::wstring()));
    }
}

// GetTempPathW takes TMP first. Each answer is compared with the platform's own into a buffer of
// any size; 259 units (258 and the backslash) still fit the first buffer, 260 or more need a
// second (Wine gives no temporary folder that long at all).
TEST(TempPath, IsThePlatformsWholeAnswerAndWithinMaxPathDrawsTheLine) {
    for (const size_t length : {40, 258, 259, 300, 400}) {
        const std::wstring folder = FolderOfLength(length);
        ScopedVariable tmp(L"TMP", folder);
        std::vector<wchar_t> buffer(32768);
        const DWORD platform = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        const std::wstring expected(buffer.data(), platform);
        if (length + 1 < MAX_PATH) {
            EXPECT_EQ(expected, folder + L"\\") << length;
        }
        EXPECT_EQ(ravlo::TempPath(), expected) << length;
        const std::optional<std::wstring> fitting = ravlo::WithinMaxPath(ravlo::TempPath());
        EXPECT_EQ(fitting.has_value(), !expected.empty() && expected.size() < MAX_PATH) << length;
    }
}

TEST(ModuleFileName, IsThePlatformsWholePath) {
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"kernel32.dll"}) {
        const HMODULE module = name ? GetModuleHandleW(name) : nullptr;
        std::vector<wchar_t> buffer(32768);
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        ASSERT_GT(length, 0u);
        EXPECT_EQ(ravlo::ModuleFileName(module), std::wstring(buffer.data(), length));
    }
}

TEST(SpecialFolderPath, IsThePlatformsFolderOrNothing) {
    wchar_t expected[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, expected, CSIDL_APPDATA, FALSE));
    EXPECT_EQ(ravlo::SpecialFolderPath(CSIDL_APPDATA), std::wstring(expected));
    EXPECT_EQ(ravlo::SpecialFolderPath(0x7F), std::nullopt);  // no such folder
}

}  // namespace
