// AString with a Simplified-Chinese system code page (936): text travels as double-byte GBK.
#include <windows.h>

#include <gtest/gtest.h>

#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"
#include "tests/script/bridge/lua_cases.h"

namespace {

using ravlo::test::LuaCase;

// The six-byte UTF-8 literal is the input for every case; the expectations show it becoming four
// bytes in an AString and two units in a WString.
#define ZW "'\xE4\xB8\xAD\xE6\x96\x87'"  // "中文" in UTF-8
#define REPLACEMENT "\xEF\xBF\xBD"      // U+FFFD

// The suite only holds on a machine whose ANSI code page is 936, because the expected bytes and
// lengths in the table are those of that code page.
class CodePage936 : public ::testing::TestWithParam<LuaCase> {
protected:
    // Runs once before the first case, so a wrong code page is reported at the suite level.
    static void SetUpTestSuite() { ASSERT_EQ(GetACP(), 936u) << "the suite must run with a zh_CN locale"; }
};

TEST_P(CodePage936, Snippet) {
    // The check is repeated in every case, so each case fails by itself on another code page
    // instead of comparing its text in a different encoding.
    ASSERT_EQ(GetACP(), 936u) << "the suite must run with a zh_CN locale";
    // Each case gets a fresh engine, so no global or cached library from one snippet is seen by
    // the next.
    ravlo::test::TestEngine engine;
    ravlo::test::ExpectLuaCase(engine, GetParam());
}

// Each row is a name, a Lua snippet and the text the snippet must return; GbkBytesInTheBlock reads
// five bytes to show the four text bytes followed by the terminating zero.
const LuaCase kCases[] = {
    {"LengthInBytes", "return #AString.New(nil, " ZW ")", "4"},
    {"WideLengthInUnits", "return #WString.New(nil, " ZW ")", "2"},
    {"GbkBytesInTheBlock",
     "local a, r = AString.New(nil, " ZW "), RawBuffer.New(1) "
     "return r.OffsetGetAsUInt8(a, 0) .. ' ' .. r.OffsetGetAsUInt8(a, 1) .. ' ' .. r.OffsetGetAsUInt8(a, 2) .. ' ' .. "
     "r.OffsetGetAsUInt8(a, 3) .. ' ' .. r.OffsetGetAsUInt8(a, 4)",
     "214 208 206 196 0"},
    {"RoundTrip", "return tostring(AString.New(nil, " ZW "))", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"FromWString", "local a = AString.New(nil, WString.New(nil, " ZW ")) return #a .. tostring(a)", "4\xE4\xB8\xAD\xE6\x96\x87"},
    {"ToWString", "local w = WString.New(nil, AString.New(nil, " ZW ")) return #w .. tostring(w)", "2\xE4\xB8\xAD\xE6\x96\x87"},
    {"ConcatKeepsDoubleBytes", "local a = '\xE4\xB8\xAD' .. AString.New(nil, '\xE6\x96\x87') return #a .. tostring(a)", "4\xE4\xB8\xAD\xE6\x96\x87"},
    {"EqualTexts", "return AString.New(nil, " ZW ") == AString.New(8, " ZW ")", "true"},
    {"DifferentTexts", "return AString.New(nil, " ZW ") == AString.New(nil, '\xE4\xB8\xAD')", "false"},
    // A byte of a double-byte character is no character by itself
    {"LeadByteAlone", "return AString.New(nil, " ZW ")[0]", REPLACEMENT},
    {"TrailByteAlone", "return AString.New(nil, " ZW ")[1]", REPLACEMENT},
    {"SingleByteEuro", "local a = AString.New(2) RawBuffer.New(1).OffsetSetAsUInt8(a, 0, 128) return a[0]", "\xE2\x82\xAC"},
    {"AsciiAfterChinese", "return AString.New(nil, '\xE4\xB8\xAD" "a')[2]", "a"},
    {"ReadAnsiFromBuffer", "local b = RawBuffer.New(8) b:OffsetSetAsAString(0, AString.New(nil, " ZW ")) return b:OffsetGetAsAString(0)",
     "\xE4\xB8\xAD\xE6\x96\x87"},
    {"AstrResult", "local d = AString.New(16) return GLibTab.kernel32:Get('lstrcpyA', 'astr')(d, AString.New(nil, " ZW "))",
     "\xE4\xB8\xAD\xE6\x96\x87"},
    {"WstrResult", "local d = WString.New(16) return GLibTab.kernel32:Get('lstrcpyW', 'wstr')(d, WString.New(nil, " ZW "))",
     "\xE4\xB8\xAD\xE6\x96\x87"},
    {"lstrlenAOfAString", "return GLibTab.kernel32:Get('lstrlenA', 'int')(AString.New(nil, " ZW "))", "4"},
};

// LuaCaseName turns the first field of each row into the instance name.
INSTANTIATE_TEST_SUITE_P(Table, CodePage936, ::testing::ValuesIn(kCases), ravlo::test::LuaCaseName);

}  // namespace
