// The library's wire texts: JSON strings always valid, the body of the HTTP report nested when it
// is JSON and escaped when it is not, the datagrams in their documented shape.
#include <gtest/gtest.h>

#include <string>

#include "demo/hmstat/report_json.h"

namespace {

using namespace hmstat;

Identity Shipped() {
    Identity who;
    who.app = 171;
    who.unionId = 28100;
    who.level = 2;
    who.version[0] = 3;
    who.version[3] = 20;
    return who;
}

// Input bytes and the complete JSON string expected for them, quotes included.
struct StringCase {
    const char* name;
    std::string text;
    std::string json;
};

class JsonStringCases : public ::testing::TestWithParam<StringCase> {};

// Ties JsonString to IsJson: every produced string must also pass the validator.
TEST_P(JsonStringCases, EscapesAndKeepsValidUtf8) {
    const std::string json = JsonString(GetParam().text);
    EXPECT_EQ(json, GetParam().json);
    EXPECT_TRUE(IsJson(json)) << json;
}

// Each rejected input byte becomes one copy of this. StrayByte yields one, CutSequence and
// Overlong two each, Surrogate three and AboveUnicode four, one per byte.
const std::string kReplacement = "\xEF\xBF\xBD";
INSTANTIATE_TEST_SUITE_P(
    Wire, JsonStringCases,
    ::testing::Values(StringCase{"Plain", "Ravlo 3.0", "\"Ravlo 3.0\""},
                      StringCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      StringCase{"LineBreaksAndTab", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
                      StringCase{"OtherControls", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
                      StringCase{"EmbeddedNul", std::string("a\0b", 3), "\"a\\u0000b\""},
                      StringCase{"ChineseKept", "\xE8\xA7\xA3\xE5\x8E\x8B", "\"\xE8\xA7\xA3\xE5\x8E\x8B\""},
                      StringCase{"FourByteKept", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
                      StringCase{"StrayByte", "a\xFF" "b", "\"a" + kReplacement + "b\""},
                      StringCase{"CutSequence", "\xE8\xA7", "\"" + kReplacement + kReplacement + "\""},
                      StringCase{"Overlong", "\xC0\xAF", "\"" + kReplacement + kReplacement + "\""},
                      StringCase{"Surrogate", "\xED\xA0\x80", "\"" + kReplacement + kReplacement + kReplacement + "\""},
                      StringCase{"AboveUnicode", "\xF4\x90\x80\x80",
                                 "\"" + kReplacement + kReplacement + kReplacement + kReplacement + "\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Text, and whether IsJson must accept it.
struct JsonCase {
    const char* name;
    std::string text;
    bool valid;
};

class IsJsonCases : public ::testing::TestWithParam<JsonCase> {};

TEST_P(IsJsonCases, AcceptsExactlyJson) { EXPECT_EQ(IsJson(GetParam().text), GetParam().valid) << GetParam().text; }

// Opens depth brackets, then closes them, e.g. Nested(2) is "[[]]".
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Depth64 passes and Depth65 fails, so nesting is capped at 64. NulInside has 8 bytes, a valid
// object plus a trailing NUL, and must be rejected, so the whole length is checked.
INSTANTIATE_TEST_SUITE_P(
    Wire, IsJsonCases,
    ::testing::Values(
        JsonCase{"Object", "{\"come_from\":32772, \"content_ids\":\"1,2\",\"contact\":\"abc\"}", true},
        JsonCase{"ArrayWithSpace", " \r\n[1, -2.5e+3, true, false, null, \"x\\u00e9\\n\"]\t", true},
        JsonCase{"BareString", "\"text\"", true},
        JsonCase{"BareNumber", "0", true},
        JsonCase{"Depth64", Nested(64), true},
        JsonCase{"Depth65", Nested(65), false},
        JsonCase{"Empty", "", false},
        JsonCase{"OnlySpace", "  ", false},
        JsonCase{"UnquotedText", "hello", false},
        JsonCase{"UnescapedQuoteInValue", "{\"contact\":\"say \"hi\"\"}", false},
        JsonCase{"TrailingComma", "[1,2,]", false},
        JsonCase{"SingleQuotes", "{'a':1}", false},
        JsonCase{"UnquotedKey", "{a:1}", false},
        JsonCase{"LeadingZero", "01", false},
        JsonCase{"BareMinus", "-", false},
        JsonCase{"NoFraction", "1.", false},
        JsonCase{"BadEscape", "\"\\x41\"", false},
        JsonCase{"ShortUnicodeEscape", "\"\\u12\"", false},
        JsonCase{"RawLineBreakInString", "\"a\nb\"", false},
        JsonCase{"BadUtf8InString", "\"a\xFF\"", false},
        JsonCase{"TwoValues", "{}{}", false},
        JsonCase{"Unclosed", "{\"a\":[1,2}", false},
        JsonCase{"NulInside", std::string("{\"a\":1}\0", 8), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpReport, WithoutBody) {
    EXPECT_EQ(HttpReport(Shipped(), kKindInstall, nullptr),
              "{\"app\":171,\"union\":28100,\"level\":2,\"ver\":\"3.0.0.20\",\"kind\":1,\"report\":\"install\"}");
    EXPECT_EQ(HttpReport(Identity{}, kKindNone, nullptr),
              "{\"app\":0,\"union\":0,\"level\":0,\"ver\":\"0.0.0.0\",\"kind\":0,\"report\":\"none\"}");
}

// The surrounding spaces and CRLF are dropped, and the object is nested under "body" with its
// inner spacing kept.
TEST(HttpReport, JsonBodyIsNested) {
    const std::string body = "  {\"come_from\":32772, \"content_ids\":\"3\"}\r\n";
    EXPECT_EQ(HttpReport(Shipped(), kKindUninstall, &body),
              "{\"app\":171,\"union\":28100,\"level\":2,\"ver\":\"3.0.0.20\",\"kind\":2,\"report\":\"uninstall\","
              "\"body\":{\"come_from\":32772, \"content_ids\":\"3\"}}");
}

TEST(HttpReport, OtherBodyIsEscaped) {
    // The uninstall script puts the user's text into its JSON without escaping it.
    const std::string body = "{\"contact\":\"say \"hi\"\", \"x\":\"\xFF\"}";
    // A body that is not JSON goes under "body_text" as one JSON string, with its quotes escaped
    // and the 0xFF byte replaced, so the whole report stays valid.
    const std::string report = HttpReport(Shipped(), kKindUninstall, &body);
    EXPECT_EQ(report,
              "{\"app\":171,\"union\":28100,\"level\":2,\"ver\":\"3.0.0.20\",\"kind\":2,\"report\":\"uninstall\","
              "\"body_text\":\"{\\\"contact\\\":\\\"say \\\"hi\\\"\\\", \\\"x\\\":\\\"" + kReplacement + "\\\"}\"}");
    EXPECT_TRUE(IsJson(report));
}

TEST(HttpReport, KindsAreNamed) {
    EXPECT_NE(HttpReport(Shipped(), kKindCoverInstall, nullptr).find("\"kind\":3,\"report\":\"cover_install\""),
              std::string::npos);
    // Only kinds 1 to 3 are accepted; 0, 4 and -1 are not.
    EXPECT_TRUE(IsReportKind(1) && IsReportKind(2) && IsReportKind(3));
    EXPECT_FALSE(IsReportKind(0) || IsReportKind(4) || IsReportKind(-1));
}

// Datagrams carry no level. ids is left out when empty, kind appears only when given, and the
// largest 32-bit value prints unsigned.
TEST(Datagram, Shapes) {
    EXPECT_EQ(Datagram(Shipped(), "action", {25103, 25105}),
              "{\"app\":171,\"union\":28100,\"ver\":\"3.0.0.20\",\"event\":\"action\",\"ids\":[25103,25105]}");
    EXPECT_EQ(Datagram(Shipped(), "action", {4294967295u}),
              "{\"app\":171,\"union\":28100,\"ver\":\"3.0.0.20\",\"event\":\"action\",\"ids\":[4294967295]}");
    EXPECT_EQ(Datagram(Shipped(), "offline", {}),
              "{\"app\":171,\"union\":28100,\"ver\":\"3.0.0.20\",\"event\":\"offline\"}");
    EXPECT_EQ(Datagram(Shipped(), "app_install", {}, 3),
              "{\"app\":171,\"union\":28100,\"ver\":\"3.0.0.20\",\"event\":\"app_install\",\"kind\":3}");
}

}  // namespace
