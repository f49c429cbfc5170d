// RawBuffer: the typed accessors at byte offsets, raw addresses, block copies, and the refusal of
// any access that would leave a value's block.
#include <gtest/gtest.h>

#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"
#include "tests/script/bridge/lua_cases.h"

namespace {

using ravlo::test::LuaCase;

// Every snippet starts with b = RawBuffer.New(8).
#define B8 "local b = RawBuffer.New(8) "

// Fixture with no members of its own; each parameter is one LuaCase row of name, Lua snippet and
// expected text, and rows built on B8 all start from a fresh zeroed 8-byte block held in a local
// b.
class RawBufferAccess : public ::testing::TestWithParam<LuaCase> {};

// One test body serves every row of kAccessCases.
TEST_P(RawBufferAccess, Snippet) {
    // A new engine per row keeps one snippet's globals and registry contents from reaching the
    // next row.
    ravlo::test::TestEngine engine;
    // Rows with a trailing true are those whose snippet raises, such as New(-1) and New(2^31), and
    // their expected text is a piece of the message: New(-1) expects only 'memory'.
    ravlo::test::ExpectLuaCase(engine, GetParam());
}

// Setters keep the low bits of the width: 70000 as Int16 leaves 70000 - 65536 = 4464, and 263 as
// UInt8 leaves 7. Zeroing byte 1 of 0xFFFFFFFF gives 0xFFFF00FF = 4294902015. Writing 0x11223344
// puts 0x44 = 68 in byte 0 and 0x1122 = 4386 in the upper half, so the layout is little-endian.
// Stored numbers round half to even (2.5 to 2, 3.5 to 4, -2.5 to -2), and NaN and infinity store
// 0.
const LuaCase kAccessCases[] = {
    // Creation
    {"NewZero", "return RawBuffer.New(0)", "nil"},
    {"NewNoSize", "return RawBuffer.New()", "nil"},
    {"NewIsZeroed", "local b = RawBuffer.New(64) local s = 0 for i = 0, 60, 4 do s = s + b:OffsetGetAsUInt32(i) end return s", "0"},
    {"NewNegativeWrapsToHugeSize", "return RawBuffer.New(-1)", "memory", true},
    {"NewUnallocatable", "return RawBuffer.New(2^31)", "not enough memory", true},
    // Widths and signs
    {"FreshWordIsZero", B8 "return b:OffsetGetAsUInt32(0)", "0"},
    {"AllOnesAsInt32", B8 "b:OffsetSetAsUInt32(0, 4294967295) return b:OffsetGetAsInt32(0)", "-1"},
    {"AllOnesAsUInt32", B8 "b:OffsetSetAsUInt32(0, 4294967295) return b:OffsetGetAsUInt32(0)", "4294967295"},
    {"AllOnesHighHalfAsUInt16", B8 "b:OffsetSetAsUInt32(0, 4294967295) return b:OffsetGetAsUInt16(2)", "65535"},
    {"AllOnesAsInt16", B8 "b:OffsetSetAsUInt32(0, 4294967295) return b:OffsetGetAsInt16(0)", "-1"},
    {"AllOnesTopByteAsInt8", B8 "b:OffsetSetAsUInt32(0, 4294967295) return b:OffsetGetAsInt8(3)", "-1"},
    {"AllOnesTopByteAsUInt8", B8 "b:OffsetSetAsUInt32(0, 4294967295) return b:OffsetGetAsUInt8(3)", "255"},
    {"MinusOneAsUInt32", B8 "b:OffsetSetAsUInt32(0, -1) return b:OffsetGetAsUInt32(0)", "4294967295"},
    {"Int16KeepsLowBits", B8 "b:OffsetSetAsInt16(4, 70000) return b:OffsetGetAsUInt16(4)", "4464"},
    {"Int16Negative", B8 "b:OffsetSetAsInt16(4, -2) return b:OffsetGetAsUInt16(4) .. ' ' .. b:OffsetGetAsInt16(4)", "65534 -2"},
    {"UInt16Wraps", B8 "b:OffsetSetAsUInt16(0, 65536 + 9) return b:OffsetGetAsUInt32(0)", "9"},
    {"Int8Minimum", B8 "b:OffsetSetAsInt8(1, -128) return b:OffsetGetAsUInt8(1) .. ' ' .. b:OffsetGetAsInt8(1)", "128 -128"},
    {"UInt8Wraps", B8 "b:OffsetSetAsUInt8(0, 263) return b:OffsetGetAsUInt32(0)", "7"},
    {"NarrowSetterLeavesNeighbours", B8 "b:OffsetSetAsUInt32(0, 4294967295) b:OffsetSetAsUInt8(1, 0) return b:OffsetGetAsUInt32(0)", "4294902015"},
    {"LittleEndian", B8 "b:OffsetSetAsUInt32(0, 0x11223344) return b:OffsetGetAsUInt8(0) .. ' ' .. b:OffsetGetAsUInt16(2)", "68 4386"},
    {"UnalignedWord", B8 "b:OffsetSetAsUInt32(3, 0xA1B2C3D4) return b:OffsetGetAsUInt32(3) .. ' ' .. b:OffsetGetAsUInt8(6)", "2712847316 161"},
    // Conversions of the stored value
    {"RoundsHalfDown", B8 "b:OffsetSetAsInt32(0, 2.5) return b:OffsetGetAsInt32(0)", "2"},
    {"RoundsHalfUp", B8 "b:OffsetSetAsInt32(0, 3.5) return b:OffsetGetAsInt32(0)", "4"},
    {"RoundsNegativeHalf", B8 "b:OffsetSetAsInt32(0, -2.5) return b:OffsetGetAsInt32(0)", "-2"},
    {"NumericString", B8 "b:OffsetSetAsInt32(0, '12') return b:OffsetGetAsInt32(0)", "12"},
    {"NonNumericStringIsZero", B8 "b:OffsetSetAsUInt32(0, 5) b:OffsetSetAsInt32(0, 'abc') return b:OffsetGetAsInt32(0)", "0"},
    {"NilIsZero", B8 "b:OffsetSetAsUInt32(0, 5) b:OffsetSetAsUInt32(0, nil) return b:OffsetGetAsInt32(0)", "0"},
    {"OffsetRounds", B8 "b:OffsetSetAsUInt8(2.5, 9) return b:OffsetGetAsUInt8(2)", "9"},
    {"OffsetNumericString", B8 "b:OffsetSetAsUInt8('3', 9) return b:OffsetGetAsUInt8(3)", "9"},
    // Numbers outside the signed range given to the signed setters: the same bits as the
    // unsigned setters (modulo 2^32), for every magnitude
    {"Int32TwoToThe31", B8 "b:OffsetSetAsInt32(0, 2^31) return b:OffsetGetAsInt32(0) .. ' ' .. b:OffsetGetAsUInt32(0)", "-2147483648 2147483648"},
    {"Int32BelowMinimum", B8 "b:OffsetSetAsInt32(0, -2^31 - 1) return b:OffsetGetAsUInt32(0)", "2147483647"},
    {"Int32AllOnes", B8 "b:OffsetSetAsInt32(0, 4294967295) return b:OffsetGetAsInt32(0)", "-1"},
    {"Int32BeyondWord", B8 "b:OffsetSetAsInt32(0, 2^32 + 5) return b:OffsetGetAsUInt32(0)", "5"},
    {"Int32Huge", B8 "b:OffsetSetAsInt32(0, 2^60 + 2^33 + 512) return b:OffsetGetAsUInt32(0)", "512"},
    {"UInt32Huge", B8 "b:OffsetSetAsUInt32(0, 2^52 + 7) return b:OffsetGetAsUInt32(0)", "7"},
    {"UInt32HugeNegative", B8 "b:OffsetSetAsUInt32(0, -(2^53)) return b:OffsetGetAsUInt32(0)", "0"},
    {"Int16Huge", B8 "b:OffsetSetAsInt16(0, 2^40 + 65535) return b:OffsetGetAsInt16(0)", "-1"},
    {"Int8BeyondRange", B8 "b:OffsetSetAsInt8(0, 200) return b:OffsetGetAsInt8(0)", "-56"},
    {"NaNIsZero", B8 "b:OffsetSetAsUInt32(0, 5) b:OffsetSetAsInt32(0, 0/0) return b:OffsetGetAsUInt32(0)", "0"},
    {"InfinityIsZero", B8 "b:OffsetSetAsUInt32(0, 5) b:OffsetSetAsInt32(0, 1/0) return b:OffsetGetAsUInt32(0)", "0"},
    // Booleans
    {"BooleanTrueStoresOne", B8 "b:OffsetSetAsBoolean(0, true) return b:OffsetGetAsUInt32(0)", "1"},
    {"BooleanZeroIsTrue", B8 "b:OffsetSetAsBoolean(0, 0) return b:OffsetGetAsUInt32(0)", "1"},
    {"BooleanFalseStoresZero", B8 "b:OffsetSetAsUInt32(0, 7) b:OffsetSetAsBoolean(0, false) return b:OffsetGetAsUInt32(0)", "0"},
    {"BooleanNilStoresZero", B8 "b:OffsetSetAsUInt32(0, 7) b:OffsetSetAsBoolean(0, nil) return b:OffsetGetAsUInt32(0)", "0"},
    {"GetBooleanOfHighByte", B8 "b:OffsetSetAsUInt8(3, 1) return b:OffsetGetAsBoolean(0)", "true"},
    {"GetBooleanOfZero", B8 "return b:OffsetGetAsBoolean(4)", "false"},
    // Pointers and raw addresses
    {"PointerIsLightUserdata", B8 "local p = b:OffsetGetAsPointer(4) return type(p) .. tostring(getmetatable(p))", "userdatanil"},
    {"PointerIsBlockPlusOffset",
     B8 "local c = RawBuffer.New(8) c:OffsetSetAsPointer(0, b) c:OffsetSetAsPointer(4, b:OffsetGetAsPointer(4)) "
        "return c:OffsetGetAsUInt32(4) - c:OffsetGetAsUInt32(0)", "4"},
    {"PointerEqualsBlockAddress", B8 "return b:OffsetGetAsPointer(0) == b:OffsetGetAsPointer(0)", "true"},
    {"PointerToBlockEnd", B8 "return type(b:OffsetGetAsPointer(8))", "userdata"},
    {"SetPointerOfOtherValueIsNull", B8 "b:OffsetSetAsUInt32(0, 7) b:OffsetSetAsPointer(0, 'text') return b:OffsetGetAsUInt32(0)", "0"},
    {"ReadThroughAddress", B8 "b:OffsetSetAsUInt32(4, 99) return b.OffsetGetAsUInt32(b:OffsetGetAsPointer(4), 0)", "99"},
    {"WriteThroughAddress", B8 "RawBuffer.New(1).OffsetSetAsUInt16(b:OffsetGetAsPointer(2), 4, 513) return b:OffsetGetAsUInt16(6)", "513"},
    {"AddressPlusOffset", B8 "b:OffsetSetAsUInt8(7, 5) return b.OffsetGetAsUInt8(b:OffsetGetAsPointer(1), 6)", "5"},
    {"AccessorsWorkOnStringBlocks", "return RawBuffer.New(1).OffsetGetAsUInt16(WString.New(nil, 'A'), 0)", "65"},
    // Operands come from the top of the stack
    {"GetterUsesLastTwoValues", B8 "b:OffsetSetAsUInt32(4, 42) return b.OffsetGetAsUInt32('junk', b, 4)", "42"},
    {"SetterUsesLastThreeValues", B8 "b.OffsetSetAsUInt32('junk', 'more', b, 4, 43) return b:OffsetGetAsUInt32(4)", "43"},
    // Text
    {"CopyWString", B8 "b:OffsetSetAsUInt32(4, 4294967295) b:OffsetSetAsWString(0, WString.New(nil, 'ab')) "
                    "return b:OffsetGetAsUInt16(0) .. ' ' .. b:OffsetGetAsUInt16(2) .. ' ' .. b:OffsetGetAsUInt16(4) .. ' ' .. b:OffsetGetAsUInt16(6)",
     "97 98 0 65535"},
    {"CopiedWStringReadsBack", B8 "b:OffsetSetAsWString(0, WString.New(nil, 'ab')) return b:OffsetGetAsWString(0)", "ab"},
    {"CopyCopiesSpareTail", B8 "b:OffsetSetAsUInt32(4, 7) b:OffsetSetAsWString(0, WString.New(4, 'a')) return b:OffsetGetAsUInt32(4)", "0"},
    {"CopyAString", B8 "b:OffsetSetAsAString(2, AString.New(nil, 'xyz')) return b:OffsetGetAsAString(2)", "xyz"},
    {"AStringSetterCopiesUtf16Bytes", B8 "b:OffsetSetAsAString(0, WString.New(nil, 'ab')) return b:OffsetGetAsUInt8(1) .. b:OffsetGetAsAString(0)", "0a"},
    {"CopyRawBuffer", B8 "local c = RawBuffer.New(4) c:OffsetSetAsUInt32(0, 77) b:OffsetSetAsWString(4, c) return b:OffsetGetAsUInt32(4)", "77"},
    {"CopyOntoItself", B8 "b:OffsetSetAsUInt32(0, 5) b:OffsetSetAsWString(0, b) return b:OffsetGetAsUInt32(0)", "5"},
    {"ChineseWString", "local b = RawBuffer.New(16) b:OffsetSetAsWString(2, WString.New(nil, '\xE4\xB8\xAD\xE6\x96\x87')) return b:OffsetGetAsWString(2)", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"WStringCutAtBlockEnd", "local b = RawBuffer.New(4) b:OffsetSetAsUInt16(0, 65) b:OffsetSetAsUInt16(2, 66) return b:OffsetGetAsWString(0)", "AB"},
    {"WStringOddRoomCut", "local b = RawBuffer.New(5) b:OffsetSetAsUInt32(0, 4325441) b:OffsetSetAsUInt8(4, 67) return b:OffsetGetAsWString(0)", "AB"},
    {"AStringCutAtBlockEnd", "local b = RawBuffer.New(3) b:OffsetSetAsUInt16(0, 0x6261) b:OffsetSetAsUInt8(2, 0x63) return b:OffsetGetAsAString(0)", "abc"},
    {"TextAtBlockEndIsEmpty", B8 "return '[' .. b:OffsetGetAsWString(8) .. b:OffsetGetAsAString(8) .. ']'", "[]"},
    {"GettersGiveOneResult", B8 "return select('#', b:OffsetGetAsUInt32(0))", "1"},
    {"SettersGiveNoResult", B8 "return select('#', b:OffsetSetAsUInt32(0, 1))", "0"},
    {"TwentyMethods",
     "local n = 0 for k, v in pairs(debug.getregistry().RawBufferMetaTable) do "
     "if type(v) == 'function' and k:match('^Offset[GS]etAs') then n = n + 1 end end return n", "20"},
};

// LuaCaseName turns each row's name into the test name, so names must be unique and use only
// letters, digits and underscores. The address rows show that a pointer slot is 4 bytes and that
// OffsetGetAsPointer(k) is the block address plus k: storing b and b+4 and subtracting gives 4. An
// address passed as self is read relative to itself, so address+1 with offset 6 reaches byte 7.
INSTANTIATE_TEST_SUITE_P(Table, RawBufferAccess, ::testing::ValuesIn(kAccessCases), ravlo::test::LuaCaseName);

// Accesses that would leave a full userdata's block raise an error naming the method (after the
// position of the calling script line), and leave the block as it was (the snippets catch the
// error and show what the block then holds).
class RawBufferOutOfBlock : public ::testing::TestWithParam<LuaCase> {};

// Same body as RawBufferAccess; only the rows differ, and each of them wraps its call in GUARDED.
TEST_P(RawBufferOutOfBlock, Snippet) {
    // Fresh engine per row, so an error raised by one row's call cannot carry over into the next
    // row.
    ravlo::test::TestEngine engine;
    // Every row here expects the whole pcall result line, which includes the block contents,
    // rather than only a piece of an error message.
    ravlo::test::ExpectLuaCase(engine, GetParam());
}

// Runs `call` on b (8 bytes holding 0x11111111 0x22222222) and returns the error and the block.
#define GUARDED(call)                                                                                  \
    B8 "b:OffsetSetAsUInt32(0, 0x11111111) b:OffsetSetAsUInt32(4, 0x22222222) "                      \
       "local ok, err = pcall(function() return " call " end) "                                      \
       "return tostring(ok) .. '|' .. tostring(err) .. '|' .. b:OffsetGetAsUInt32(0) .. ',' .. b:OffsetGetAsUInt32(4)"
// 286331153 and 572662306 are the decimal forms of 0x11111111 and 0x22222222, the two words
// GUARDED writes. Ending every expected line with them shows that a refused access wrote nothing,
// and that Get32LastWordFits read the second word without changing it.
#define UNTOUCHED "|286331153,572662306"

// The message gives the width checked and the offset read as signed 32-bit, so 4294967292 = 2^32 -
// 4 appears as -4. The pointer and text getters check 0 bytes, so offset 8 (the block end) passes
// and 9 fails, while the boolean accessors check 4. A copy checks the whole source block: WString
// 'ab' is 6 bytes (three 2-byte units), so at offset 4 it would end at 10, past 8. A WString 'a'
// block is 4 bytes, so 4 bytes at offset 1 fail.
const LuaCase kOutOfBlockCases[] = {
    {"Get32AcrossEnd", GUARDED("b:OffsetGetAsUInt32(5)"),
     "false|snippet:1: OffsetGetAsUInt32: 4 byte(s) at offset 5 lie outside the block of 8 bytes" UNTOUCHED},
    {"Get32LastWordFits", GUARDED("b:OffsetGetAsUInt32(4)"),
     "true|572662306" UNTOUCHED},
    {"Get8AtEnd", GUARDED("b:OffsetGetAsUInt8(8)"),
     "false|snippet:1: OffsetGetAsUInt8: 1 byte(s) at offset 8 lie outside the block of 8 bytes" UNTOUCHED},
    {"GetNegativeOffset", GUARDED("b:OffsetGetAsInt16(-1)"),
     "false|snippet:1: OffsetGetAsInt16: 2 byte(s) at offset -1 lie outside the block of 8 bytes" UNTOUCHED},
    {"GetWrappedOffset", GUARDED("b:OffsetGetAsInt32(4294967292)"),
     "false|snippet:1: OffsetGetAsInt32: 4 byte(s) at offset -4 lie outside the block of 8 bytes" UNTOUCHED},
    {"GetBooleanAcrossEnd", GUARDED("b:OffsetGetAsBoolean(6)"),
     "false|snippet:1: OffsetGetAsBoolean: 4 byte(s) at offset 6 lie outside the block of 8 bytes" UNTOUCHED},
    {"PointerPastEnd", GUARDED("b:OffsetGetAsPointer(9)"),
     "false|snippet:1: OffsetGetAsPointer: 0 byte(s) at offset 9 lie outside the block of 8 bytes" UNTOUCHED},
    {"WStringPastEnd", GUARDED("b:OffsetGetAsWString(9)"),
     "false|snippet:1: OffsetGetAsWString: 0 byte(s) at offset 9 lie outside the block of 8 bytes" UNTOUCHED},
    {"AStringNegative", GUARDED("b:OffsetGetAsAString(-1)"),
     "false|snippet:1: OffsetGetAsAString: 0 byte(s) at offset -1 lie outside the block of 8 bytes" UNTOUCHED},
    {"Set32AcrossEnd", GUARDED("b:OffsetSetAsUInt32(6, 0)"),
     "false|snippet:1: OffsetSetAsUInt32: 4 byte(s) at offset 6 lie outside the block of 8 bytes" UNTOUCHED},
    {"SetInt32AcrossEnd", GUARDED("b:OffsetSetAsInt32(5, 0)"),
     "false|snippet:1: OffsetSetAsInt32: 4 byte(s) at offset 5 lie outside the block of 8 bytes" UNTOUCHED},
    {"Set16AcrossEnd", GUARDED("b:OffsetSetAsInt16(7, 0)"),
     "false|snippet:1: OffsetSetAsInt16: 2 byte(s) at offset 7 lie outside the block of 8 bytes" UNTOUCHED},
    {"SetUInt16Negative", GUARDED("b:OffsetSetAsUInt16(-2, 0)"),
     "false|snippet:1: OffsetSetAsUInt16: 2 byte(s) at offset -2 lie outside the block of 8 bytes" UNTOUCHED},
    {"Set8AtEnd", GUARDED("b:OffsetSetAsInt8(8, 0)"),
     "false|snippet:1: OffsetSetAsInt8: 1 byte(s) at offset 8 lie outside the block of 8 bytes" UNTOUCHED},
    {"SetUInt8AtEnd", GUARDED("b:OffsetSetAsUInt8(8, 0)"),
     "false|snippet:1: OffsetSetAsUInt8: 1 byte(s) at offset 8 lie outside the block of 8 bytes" UNTOUCHED},
    {"SetBooleanAcrossEnd", GUARDED("b:OffsetSetAsBoolean(5, true)"),
     "false|snippet:1: OffsetSetAsBoolean: 4 byte(s) at offset 5 lie outside the block of 8 bytes" UNTOUCHED},
    {"SetPointerAcrossEnd", GUARDED("b:OffsetSetAsPointer(5, b)"),
     "false|snippet:1: OffsetSetAsPointer: 4 byte(s) at offset 5 lie outside the block of 8 bytes" UNTOUCHED},
    {"CopyTooLarge", GUARDED("b:OffsetSetAsWString(4, WString.New(nil, 'ab'))"),
     "false|snippet:1: OffsetSetAsWString: 6 byte(s) at offset 4 lie outside the block of 8 bytes" UNTOUCHED},
    {"CopyLargerBlock", GUARDED("b:OffsetSetAsAString(0, RawBuffer.New(9))"),
     "false|snippet:1: OffsetSetAsAString: 9 byte(s) at offset 0 lie outside the block of 8 bytes" UNTOUCHED},
    {"CopyLuaString", GUARDED("b:OffsetSetAsWString(0, 'ab')"),
     "false|snippet:1: OffsetSetAsWString: the value has no block to copy (an AString, WString or RawBuffer is needed, got string)" UNTOUCHED},
    {"CopyTable", GUARDED("b:OffsetSetAsAString(0, {})"),
     "false|snippet:1: OffsetSetAsAString: the value has no block to copy (an AString, WString or RawBuffer is needed, got table)" UNTOUCHED},
    {"CopyAddress", GUARDED("b:OffsetSetAsWString(0, b:OffsetGetAsPointer(0))"),
     "false|snippet:1: OffsetSetAsWString: the value has no block to copy (an AString, WString or RawBuffer is needed, got userdata)" UNTOUCHED},
    {"CopyNothing", GUARDED("b:OffsetSetAsWString(0)"),
     "false|snippet:1: OffsetSetAsWString: the value has no block to copy (an AString, WString or RawBuffer is needed, got nil)" UNTOUCHED},
    {"SelfNil", GUARDED("b.OffsetGetAsUInt32(nil, 0)"),
     "false|snippet:1: OffsetGetAsUInt32: needs a RawBuffer or an address, got nil" UNTOUCHED},
    {"SelfNumber", GUARDED("b.OffsetSetAsUInt32(4096, 0, 1)"),
     "false|snippet:1: OffsetSetAsUInt32: needs a RawBuffer or an address, got number" UNTOUCHED},
    {"SelfMissing", GUARDED("b.OffsetGetAsUInt8()"),
     "false|snippet:1: OffsetGetAsUInt8: needs a RawBuffer or an address, got nil" UNTOUCHED},
    {"StringBlockBounds", GUARDED("b.OffsetGetAsUInt32(WString.New(nil, 'a'), 1)"),
     "false|snippet:1: OffsetGetAsUInt32: 4 byte(s) at offset 1 lie outside the block of 4 bytes" UNTOUCHED},
};

// Test names come from each row's name, as in the access table, so names must stay unique across
// kOutOfBlockCases.
INSTANTIATE_TEST_SUITE_P(Table, RawBufferOutOfBlock, ::testing::ValuesIn(kOutOfBlockCases), ravlo::test::LuaCaseName);

}  // namespace
