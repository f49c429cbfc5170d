/*
 * Table-driven tests of CCommandLine::Parse. Each case gives a command line and the exact option
 * map expected, covering quoting, slashes inside values, repeats, trimming and case. A separate
 * test checks what GetValue returns and writes.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Options = std::map<std::wstring, std::wstring>;

struct Case {
    const char* name;
    const wchar_t* commandLine;
    Options expected;
};

class CommandLineParse : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineParse, BuildsTheOptionMap) {
    CCommandLine commandLine;
    commandLine.Parse(GetParam().commandLine);
    EXPECT_EQ(commandLine.Options(), GetParam().expected);
}

// The first word becomes a name and the rest of it, up to the next slash, its value, so a quoted
// path with a space splits in two. Only a value quoted at both ends loses its quotes. Values are
// trimmed of blanks and the tested control characters up to code 29, but keep inner blanks and
// code 30. Names are kept as written.
const Case kCases[] = {
    {"ListenerAndSilent", L"setup.exe /InstallListenWnd 1234 /InstallSlience true",
     {{L"setup.exe", L""}, {L"InstallListenWnd", L"1234"}, {L"InstallSlience", L"true"}}},
    {"OptionWithoutValue", L"setup.exe /InstallSlience", {{L"setup.exe", L""}, {L"InstallSlience", L""}}},
    {"QuotedValue", L"setup.exe /InstallListenWnd \"1234\"", {{L"setup.exe", L""}, {L"InstallListenWnd", L"1234"}}},
    {"QuotedProgramPath", L"\"C:\\a b\\setup.exe\" /x 1", {{L"\"C:\\a", L"b\\setup.exe\""}, {L"x", L"1"}}},
    {"LoneQuoteKept", L"/x \"", {{L"x", L"\""}}},
    {"InnerQuotesKept", L"/x a\"b\"", {{L"x", L"a\"b\""}}},
    {"ValueCutAtSlash", L"/dir C:/Program Files/x", {{L"dir", L"C:"}, {L"Program", L"Files"}, {L"x", L""}}},
    {"RepeatedOptionLastWins", L"/a 1 /a 2 /b /a 3", {{L"a", L"3"}, {L"b", L""}}},
    {"ControlCharactersTrimmed", L"/a \t\r\n v \x1d\x01", {{L"a", L"v"}}},
    {"Code30And31NotTrimmed", L"/a v\x1e", {{L"a", L"v\x1e"}}},
    {"InnerBlanksKept", L"/a  x  y  ", {{L"a", L"x  y"}}},
    {"EmptyTokensSkipped", L"//a 1///b", {{L"a", L"1"}, {L"b", L""}}},
    {"NameIsCaseSensitive", L"/Key 1 /key 2", {{L"Key", L"1"}, {L"key", L"2"}}},
    {"NameNotTrimmed", L"/\tKey 1", {{L"\tKey", L"1"}}},
    {"EmptyLine", L"", {}},
};

// Names each instance after its case, so a failure shows which entry broke.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineParse, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineGetValue, ClearsOutputAndReportsPresence) {
    CCommandLine commandLine;
    commandLine.Parse(L"setup.exe /InstallSlience /InstallListenWnd 77");
    std::wstring value = L"stale";
    EXPECT_FALSE(commandLine.GetValue(L"Missing", value));
    EXPECT_EQ(value, L"");
    EXPECT_TRUE(commandLine.GetValue(L"InstallSlience", value));
    EXPECT_EQ(value, L"");
    EXPECT_TRUE(commandLine.GetValue(L"InstallListenWnd", value));
    EXPECT_EQ(value, L"77");
    // Lookup is case-sensitive: the lowercase name is a miss.
    EXPECT_FALSE(commandLine.GetValue(L"installslience", value));
}

}  // namespace
