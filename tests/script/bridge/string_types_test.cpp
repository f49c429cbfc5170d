// AString and WString: construction and capacity, the six metamethods, and the text conversions
// of their operands (this suite runs with the default Western code page, 1252).
#include <windows.h>

#include <gtest/gtest.h>

#include "script/script_engine.h"
#include "tests/script/bridge/lua_cases.h"
#include "tests/support/lua_snippets.h"

namespace {

using ravlo::test::LuaCase;

// kind(v): "AString", "WString" or the Lua type, decided by the registry metatables.
#define KIND                                                                               \
    "local function kind(v) local mt, r = getmetatable(v), debug.getregistry() "          \
    "if mt == r.AStringMetaTable then return 'AString' end "                               \
    "if mt == r.WStringMetaTable then return 'WString' end return type(v) end "

// One row per value: the same expression is run once for its block size and once under the length
// operator, so it must be a plain Lua expression with no return.
struct CapacityCase {
    // Test name for the row; gtest needs it unique and made only of letters, digits and
    // underscores.
    const char* name;
    const char* expression;
    // Size of the value's block in bytes, terminator included: WString 'abc' needs (3 + 1) * 2 =
    // 8, while WString.New(10, 'abc') keeps its 10 units, which is 20 bytes.
    size_t blockBytes;
    // Counts text up to the terminator, not capacity: WString.New(10, 'abc') has 20 bytes but
    // length 3.
    int length;  // #value
};

// Fixture for CapacityCase rows; it cannot share the LuaCase fixtures because its rows carry a
// size and a length instead of an expected text.
class StringCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(StringCapacity, BlockAndTextLength) {
    // Fresh engine per row, so no value made by an earlier row's expression is still around.
    ravlo::test::TestEngine engine;
    const CapacityCase& row = GetParam();
    // BlockSize evaluates the expression and reports its block in bytes; the expression is
    // streamed so a failure names the row.
    EXPECT_EQ(ravlo::test::BlockSize(engine, row.expression), row.blockBytes) << row.expression;
    // The length operator binds tighter than concatenation, which is why the concat rows wrap
    // their expression in parentheses; without them the length would apply only to the first
    // operand.
    const auto length = ravlo::test::RunLua(engine, std::string("return #") + row.expression);
    // ASSERT stops here when the snippet raised, so the comparison below never reads a value that
    // was not produced.
    ASSERT_TRUE(length.ok) << length.error;
    // RunLua hands back text, so the expected length is compared as its decimal string.
    EXPECT_EQ(length.value, std::to_string(row.length)) << row.expression;
}

// An AString block grows to the text plus terminator when the size is too small: size 2 or 4 with
// 'abcd' both give 5, and size -3 with 'ab' gives 3. WString.New(2.5) rounds to 2 units, 4 bytes.
// A number is stored as its text, so 12.5 becomes 4 units and 10 bytes. Converting between AString
// and WString, or concatenating, sizes the result to the text alone: WString.New(50, 'xy') turns
// into a 3-byte AString.
const CapacityCase kCapacityCases[] = {
    {"WStringExactRoom", "WString.New(nil, 'abc')", 8, 3},
    {"WStringRoomier", "WString.New(10, 'abc')", 20, 3},
    {"AStringSizeTooSmall", "AString.New(2, 'abcd')", 5, 4},
    {"AStringSizeEqualToLength", "AString.New(4, 'abcd')", 5, 4},
    {"AStringNegativeSizeWithText", "AString.New(-3, 'ab')", 3, 2},
    {"WStringEmptyBuffer", "WString.New(260)", 520, 0},
    {"AStringOneByte", "AString.New(1)", 1, 0},
    {"WStringSizeRounded", "WString.New(2.5)", 4, 0},
    {"WStringNumericStringSize", "WString.New('3', 'a')", 6, 1},
    {"WStringChinese", "WString.New(nil, '\xE4\xB8\xAD\xE6\x96\x87')", 6, 2},
    {"WStringFromNumber", "WString.New(nil, 12.5)", 10, 4},
    {"WStringFromTable", "WString.New(nil, {})", 2, 0},
    {"WStringFromExplicitNil", "WString.New(nil, nil)", 2, 0},
    {"WStringFromAString", "WString.New(nil, AString.New(nil, 'xyz'))", 8, 3},
    {"AStringFromWString", "AString.New(nil, WString.New(nil, 'xyz'))", 4, 3},
    {"AStringFromWStringBufferTextOnly", "AString.New(nil, WString.New(50, 'xy'))", 3, 2},
    {"WStringConcat", "(WString.New(nil, 'ab') .. 'cd')", 10, 4},
    {"AStringConcat", "('x' .. AString.New(nil, 'y'))", 3, 2},
    {"WStringConcatOfBuffers", "(WString.New(40, 'ab') .. WString.New(30))", 6, 2},
};

// The name is taken from the row's own name field, since these rows are CapacityCase rather than
// LuaCase.
INSTANTIATE_TEST_SUITE_P(Table, StringCapacity, ::testing::ValuesIn(kCapacityCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Fixture for the metamethod and constructor rows in kStringCases.
class StringTypes : public ::testing::TestWithParam<LuaCase> {};

TEST_P(StringTypes, Snippet) {
    // A fresh engine per row, so the AStringMetaTable and WStringMetaTable entries that KIND reads
    // start out the same for every row.
    ravlo::test::TestEngine engine;
    ravlo::test::ExpectLuaCase(engine, GetParam());
}

// Indexes round half to even, so w[1.5] reads 2 ('c') and w[0.5] reads 0 ('a'). WString 'abc' has
// a 4-unit block, so w[3] is the terminator and reads empty, while w[4] raises. Assignment writes
// only the first character of the text and only at positions 1 up to length minus 1, so w[1] =
// 'xyz' gives 'axc'; position 0, the length itself, spare room and past-block positions are left
// alone. A name key reads position 0, which is why the New row expects 'a'.
const LuaCase kStringCases[] = {
    // New without a usable size
    {"AStringNoArguments", "return AString.New()", "nil"},
    {"WStringZero", "return WString.New(0)", "nil"},
    {"AStringNegative", "return AString.New(-5)", "nil"},
    {"WStringNilSize", "return WString.New(nil)", "nil"},
    {"WStringTableSize", "return WString.New({})", "nil"},
    {"NewGivesOneResult", "return select('#', WString.New(0))", "1"},
    {"NewSetsTheMetatable", KIND "return kind(WString.New(3)) .. kind(AString.New(3))", "WStringAString"},
    // __tostring
    {"WStringRoundTrip", "return tostring(WString.New(nil, '\xE4\xB8\xAD\xE6\x96\x87'))", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"AStringRoundTripAscii", "return tostring(AString.New(nil, 'abc'))", "abc"},
    {"EmptyBufferText", "return tostring(WString.New(10))", ""},
    {"TextStopsAtEmbeddedZero", "return tostring(WString.New(nil, 'ab\\0cd'))", "ab"},
    // __index
    {"WIndexFirst", "local w = WString.New(nil, 'abc') return w[0]", "a"},
    {"WIndexLast", "local w = WString.New(nil, 'abc') return w[2]", "c"},
    {"WIndexTerminatorIsEmpty", "local w = WString.New(nil, 'abc') return '[' .. w[3] .. ']'", "[]"},
    {"WIndexNegativeIsNil", "local w = WString.New(nil, 'abc') return w[-1]", "nil"},
    {"WIndexNameReadsPositionZero", "local w = WString.New(nil, 'abc') return w.anything", "a"},
    {"WIndexNumericString", "local w = WString.New(nil, 'abc') return w['1']", "b"},
    {"WIndexRoundsToEven", "local w = WString.New(nil, 'abc') return w[1.5] .. w[0.5]", "ca"},
    {"WIndexChinese", "return WString.New(nil, '\xE4\xB8\xAD\xE6\x96\x87')[1]", "\xE6\x96\x87"},
    {"AIndexAscii", "return AString.New(nil, 'xyz')[1]", "y"},
    {"WIndexSpareRoomIsEmpty", "return '[' .. WString.New(10, 'a')[9] .. ']'", "[]"},
    {"WIndexPastBlockRaises", "local w = WString.New(nil, 'abc') return w[4]", "WString index 4 is outside its block of 4 units", true},
    {"AIndexPastBlockRaises", "return AString.New(3)[3]", "AString index 3 is outside its block of 3 units", true},
    // __newindex
    {"WSetMiddle", "local w = WString.New(nil, 'abc') w[1] = 'xyz' return tostring(w)", "axc"},
    {"WSetPositionZeroIgnored", "local w = WString.New(nil, 'abc') w[0] = 'z' return tostring(w)", "abc"},
    {"WSetAtLengthIgnored", "local w = WString.New(nil, 'abc') w[3] = 'd' return tostring(w)", "abc"},
    {"WSetInSpareRoomIgnored", "local w = WString.New(10, 'abc') w[5] = 'q' return tostring(w) .. #w", "abc3"},
    {"WSetPastBlockIgnored", "local w = WString.New(nil, 'abc') w[100] = 'q' return tostring(w)", "abc"},
    {"WSetNegativeIgnored", "local w = WString.New(nil, 'abc') w[-1] = 'q' return tostring(w)", "abc"},
    {"WSetEmptyTextIgnored", "local w = WString.New(nil, 'abc') w[1] = '' return tostring(w)", "abc"},
    {"WSetNumberText", "local w = WString.New(nil, 'abc') w[1] = 7 return tostring(w)", "a7c"},
    {"WSetBooleanIgnored", "local w = WString.New(nil, 'abc') w[1] = true return tostring(w)", "abc"},
    {"WSetNilIgnored", "local w = WString.New(nil, 'abc') w[1] = nil return tostring(w)", "abc"},
    {"WSetChinese", "local w = WString.New(nil, 'abc') w[1] = '\xE4\xB8\xAD' return tostring(w)", "a\xE4\xB8\xAD" "c"},
    {"ASetMiddle", "local a = AString.New(nil, 'abc') a[2] = 'Z' return tostring(a)", "abZ"},
    {"WSetNoNewField", "local w = WString.New(nil, 'abc') w.name = 'q' return rawequal(w.name, 'a')", "true"},
    // __len
    {"LenOfEmptyBuffer", "return #AString.New(10)", "0"},
    {"LenIsNotCapacity", "return #WString.New(10, 'abc')", "3"},
    {"WLenChinese", "return #WString.New(nil, '\xE4\xB8\xAD\xE6\x96\x87')", "2"},
    // __concat: the first operand with a __concat decides the type
    {"WStringDotDotString", KIND "local v = WString.New(nil, 'ab') .. 'cd' return kind(v) .. ':' .. tostring(v)", "WString:abcd"},
    {"StringDotDotAString", KIND "local v = 'x' .. AString.New(nil, 'y') return kind(v) .. ':' .. tostring(v)", "AString:xy"},
    {"AStringDotDotWString", KIND "local v = AString.New(nil, 'a') .. WString.New(nil, 'b') return kind(v) .. ':' .. tostring(v)", "AString:ab"},
    {"WStringDotDotAString", KIND "local v = WString.New(nil, 'a') .. AString.New(nil, 'b') return kind(v) .. ':' .. tostring(v)", "WString:ab"},
    {"WStringDotDotNumber", KIND "local v = WString.New(nil, 'a') .. 5 return kind(v) .. ':' .. tostring(v)", "WString:a5"},
    {"NumberDotDotAString", KIND "local v = 5 .. AString.New(nil, 'a') return kind(v) .. ':' .. tostring(v)", "AString:5a"},
    {"TableOperandIsEmpty", KIND "local v = WString.New(nil, 'a') .. {} return kind(v) .. ':' .. tostring(v)", "WString:a"},
    {"RawBufferOperandIsEmpty", "return tostring(WString.New(nil, 'a') .. RawBuffer.New(4))", "a"},
    {"ConcatChinese", "return tostring(WString.New(nil, '\xE4\xB8\xAD') .. '\xE6\x96\x87')", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"ConcatLeavesOperands", "local a = WString.New(nil, 'a') local b = a .. 'b' return tostring(a) .. tostring(b)", "aab"},
    // __eq
    {"WEqualTexts", "return WString.New(nil, 'a') == WString.New(nil, 'a')", "true"},
    {"WDifferentTexts", "return WString.New(nil, 'a') == WString.New(nil, 'b')", "false"},
    {"WEqualIgnoresCapacity", "return WString.New(10, 'a') == WString.New(nil, 'a')", "true"},
    {"WNeverEqualsLuaString", "return WString.New(nil, 'a') == 'a'", "false"},
    {"AEqualTexts", "return AString.New(nil, 'abc') == AString.New(nil, 'abc')", "true"},
    {"ADifferentTexts", "return AString.New(nil, 'abc') == AString.New(nil, 'abd')", "false"},
    {"ANeverEqualsWString", "return AString.New(nil, 'a') == WString.New(nil, 'a')", "false"},
    {"WNeverEqualsRawBuffer", "return WString.New(4) == RawBuffer.New(8)", "false"},
    {"NotEqualOperator", "return WString.New(nil, 'a') ~= WString.New(nil, 'a')", "false"},
    // Class tables and metatables
    {"NoMethodsOnValues", "return WString.New(nil, 'abc').New", "a"},
    {"MetatableHasSixEntries",
     "local n = 0 for k in pairs(debug.getregistry().WStringMetaTable) do n = n + 1 end return n", "6"},
};

// Test names come from each row's name field, so they must be unique within kStringCases.
INSTANTIATE_TEST_SUITE_P(Table, StringTypes, ::testing::ValuesIn(kStringCases), ravlo::test::LuaCaseName);

// Bytes of the Western code page: 0x80 and above are characters of their own there.
TEST(StringTypesCodePage1252, AnsiTextUsesTheThreadCodePage) {
    // GetACP gives the process ANSI code page; the ASSERT stops before any row runs, because every
    // expected byte below assumes 1252.
    ASSERT_EQ(GetACP(), 1252u) << "the suite must run with a Western locale";
    // Rows are run in a loop inside one test, not as parameters. The stored byte of the two-byte
    // input is 233 (0xE9), one byte per character, so three characters have length 3. Byte 128
    // reads back as the expected three-byte text, and a character with no 1252 byte becomes '?'.
    const LuaCase cases[] = {
        {"IndexHighByte", "return AString.New(nil, '\xC3\xA9')[0]", "\xC3\xA9"},  // é is one byte, 0xE9
        {"HighByteStored", "return RawBuffer.New(1).OffsetGetAsUInt8(AString.New(nil, '\xC3\xA9'), 0)", "233"},
        {"LengthInBytes", "return #AString.New(nil, '\xC3\xA9t\xC3\xA9')", "3"},
        {"EuroSign", "local a = AString.New(2) RawBuffer.New(1).OffsetSetAsUInt8(a, 0, 128) return a[0]", "\xE2\x82\xAC"},
        {"UnmappableBecomesDefaultChar", "return tostring(AString.New(nil, '\xE4\xB8\xAD'))", "?"},
        {"SetHighByte", "local a = AString.New(nil, 'abc') a[1] = '\xC3\xA9' return tostring(a)", "a\xC3\xA9" "c"},
        {"ToWideTextOfAString", "return tostring(WString.New(nil, AString.New(nil, '\xC3\xA9')))", "\xC3\xA9"},
    };
    // Each row gets its own engine, so text written by one row cannot leak into the next.
    for (const LuaCase& row : cases) {
        // All rows share one test, so the trace labels any failure with the row that caused it.
        SCOPED_TRACE(row.name);
        ravlo::test::TestEngine engine;
        ravlo::test::ExpectLuaCase(engine, row);
    }
}

}  // namespace
