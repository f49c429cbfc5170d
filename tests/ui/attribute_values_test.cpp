// Attribute values of the markup: every reader takes a value whole or refuses it.
#include "ui/attribute_values.h"

#include <gtest/gtest.h>

namespace ravlo::ui {
namespace {

// Spaces around the number and a leading sign are accepted. The whole int range is read, while one
// past the top, unit suffixes, inner spaces, hex and a character outside ASCII are refused. The
// minimum is written as a sum because 2147483648 alone is not an int literal.
TEST(ParseInt, Table) {
    struct Case {
        const wchar_t* text;
        std::optional<int> value;
    } cases[] = {
        {L"0", 0},           {L" 42 ", 42},       {L"-7", -7},          {L"+8", 8},
        {L"2147483647", 2147483647}, {L"-2147483648", -2147483647 - 1}, {L"2147483648", std::nullopt},
        {L"99999999999999", std::nullopt}, {L"", std::nullopt}, {L"-", std::nullopt}, {L"12px", std::nullopt},
        {L"1 2", std::nullopt}, {L"0x10", std::nullopt}, {L"\x0661", std::nullopt},
    };
    // The message streams the text's length, not the wide text itself.
    for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << std::wstring(c.text).size();
}

// Exactly four comma-separated integers are required, each of which may have spaces around it. An
// empty field, a trailing comma or a fifth value makes the whole value refused.
TEST(ParseRect, Table) {
    struct Case {
        const wchar_t* text;
        std::optional<Rect> value;
    } cases[] = {
        {L"0,0,600,460", Rect{0, 0, 600, 460}},
        {L" 2, 0 ,10,0 ", Rect{2, 0, 10, 0}},
        {L"-1,-2,3,4", Rect{-1, -2, 3, 4}},
        {L"1,2,3", std::nullopt},
        {L"1,2,3,4,5", std::nullopt},
        {L"1,,3,4", std::nullopt},
        {L"1,2,3,4,", std::nullopt},
        {L"a,b,c,d", std::nullopt},
        {L"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseRect(c.text), c.value) << std::wstring(c.text).size();
}

// The same rule as rectangles, but with exactly two numbers.
TEST(ParseSize, Table) {
    EXPECT_EQ(ParseSize(L"600,460"), (Size{600, 460}));
    EXPECT_EQ(ParseSize(L"600"), std::nullopt);
    EXPECT_EQ(ParseSize(L"600,460,1"), std::nullopt);
}

// A leading # or 0x is required. Eight hex digits are taken as they stand, and six get an alpha of
// FF. Seven or nine digits, a non-hex digit or a bare # are refused. Hex letters may be in either
// case.
TEST(ParseColor, Table) {
    struct Case {
        const wchar_t* text;
        std::optional<Argb> value;
    } cases[] = {
        {L"#FFFFFFFF", 0xFFFFFFFFu}, {L"#FF8B8989", 0xFF8B8989u}, {L"#ff51db9e", 0xFF51DB9Eu},
        {L"#333333", 0xFF333333u},   {L"0x80102030", 0x80102030u}, {L"#00000000", 0x00000000u},
        {L"FF333333", std::nullopt}, {L"#FF33333", std::nullopt},  {L"#FF3333333", std::nullopt},
        {L"#GG333333", std::nullopt}, {L"#", std::nullopt},        {L"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseColor(c.text), c.value) << std::wstring(c.text).size();
}

// Accepts true and false in any case, and also 1 and 0. Leading space is allowed. Other words such
// as yes are refused.
TEST(ParseBool, Table) {
    EXPECT_EQ(ParseBool(L"true"), true);
    EXPECT_EQ(ParseBool(L"TRUE"), true);
    EXPECT_EQ(ParseBool(L" 1"), true);
    EXPECT_EQ(ParseBool(L"false"), false);
    EXPECT_EQ(ParseBool(L"0"), false);
    EXPECT_EQ(ParseBool(L"yes"), std::nullopt);
    EXPECT_EQ(ParseBool(L""), std::nullopt);
}

TEST(NameEquals, IgnoresAsciiCaseOnly) {
    EXPECT_TRUE(NameEquals(L"BkImage", L"bkimage"));
    EXPECT_FALSE(NameEquals(L"bkimage", L"bkimag"));
    EXPECT_FALSE(NameEquals(L"\x00C4", L"\x00E4"));  // Ä and ä are not ASCII names
}

}  // namespace
}  // namespace ravlo::ui
