/*
 * Builds the JSON texts the library sends: the HTTP report, which may carry a caller body, and the
 * event datagrams. IdentityFields writes the shared opening fields and leaves the object open;
 * each builder appends its own fields and the closing brace. A small recursive-descent validator
 * decides whether a caller body is embedded as JSON or escaped as a string. Both the validator and
 * JsonString use the same UTF-8 length check: the validator rejects invalid bytes, and JsonString
 * replaces them.
 */
#include "demo/hmstat/report_json.h"

#include <cstdio>

namespace hmstat {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF are not valid).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length;
    // The second byte normally allows 0x80..0xBF. It is narrowed for leads that would otherwise
    // admit overlong forms, surrogates or code points past U+10FFFF. For example, E0 needs A0..BF,
    // because E0 80 80 would be an overlong U+0000, and ED stops at 9F to keep out D800..DFFF.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // C0 and C1 are excluded because they can only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // This is checked before any continuation byte is read, so a sequence cut off at the end of
    // the text returns 0 instead of reading past it.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

// The validator only moves pos_ forward and answers yes or no; it builds no values. Each parsing
// method expects pos_ on its first character and leaves it just after what it accepted.
class JsonValidator {
public:
    explicit JsonValidator(std::string_view text) : text_(text) {}

    bool Document() {
        SkipSpace();
        if (!Value(0)) return false;
        SkipSpace();
        // Text after the value, as in "1 2", leaves pos_ short of the end and fails.
        return pos_ == text_.size();
    }

private:
    // Limits recursion through Value and Container so a deeply nested body cannot exhaust the
    // stack. The 65th opening bracket is refused.
    static constexpr int kMaxDepth = 64;

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++pos_;
    }
    bool Literal(std::string_view word) {
        // substr stops at the end of the text, so a cut-off "tru" compares unequal instead of
        // overrunning.
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    bool Digits() {
        const size_t start = pos_;
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++pos_;
        return pos_ > start;
    }
    bool Number() {
        if (Peek() == '-') ++pos_;
        // A leading zero stands alone. For "01", only "0" is taken here; the leftover '1' then
        // fails in Document or Container.
        if (Peek() == '0') {
            ++pos_;
        } else if (!Digits()) {
            return false;
        }
        if (Peek() == '.') {
            ++pos_;
            if (!Digits()) return false;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos_;
            if (Peek() == '+' || Peek() == '-') ++pos_;
            if (!Digits()) return false;
        }
        return true;
    }
    bool String() {
        // Only called when Peek is '"', because Value and Container check for the quote first.
        ++pos_;  // the opening quote
        while (!AtEnd()) {
            const unsigned char c = static_cast<unsigned char>(Peek());
            if (c == '"') {
                ++pos_;
                return true;
            }
            // Raw control characters are not allowed inside JSON strings.
            if (c < 0x20) return false;
            if (c == '\\') {
                ++pos_;
                const char e = Peek();
                if (e == 'u') {
                    ++pos_;
                    // Exactly four hex digits are required. Peek gives '\0' past the end, which
                    // fails the test.
                    for (int k = 0; k < 4; ++k, ++pos_) {
                        const char h = Peek();
                        if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'))) return false;
                    }
                    continue;
                }
                if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos || e == '\0') return false;
                ++pos_;
                continue;
            }
            // Every other byte must begin a whole, valid UTF-8 sequence, so an embedded body keeps
            // the report valid UTF-8.
            const size_t length = Utf8SequenceLength(text_, pos_);
            if (length == 0) return false;
            pos_ += length;
        }
        return false;
    }
    bool Value(int depth) {
        switch (Peek()) {
            case '{': return Container(depth, '}', true);
            case '[': return Container(depth, ']', false);
            case '"': return String();
            case 't': return Literal("true");
            case 'f': return Literal("false");
            case 'n': return Literal("null");
            // Any other character is tried as a number; Number fails when no digit follows,
            // including at the end of the text.
            default: return Number();
        }
    }
    bool Container(int depth, char close, bool object) {
        // depth counts the containers already open: Document passes 0 and each nested value gets
        // depth + 1.
        if (depth >= kMaxDepth) return false;
        ++pos_;
        SkipSpace();
        if (Peek() == close) {
            ++pos_;
            return true;
        }
        // A trailing comma such as [1,] fails: after the comma a value or key is required, and ']'
        // is neither.
        for (;;) {
            if (object) {
                if (Peek() != '"' || !String()) return false;
                SkipSpace();
                if (Peek() != ':') return false;
                ++pos_;
                SkipSpace();
            }
            if (!Value(depth + 1)) return false;
            SkipSpace();
            if (Peek() == ',') {
                ++pos_;
                SkipSpace();
                continue;
            }
            if (Peek() != close) return false;
            ++pos_;
            return true;
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// An all-space text never gets here through HttpReport, because IsJson rejects it first.
std::string_view TrimJsonSpace(std::string_view text) {
    const std::string_view space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

const char* ReportName(int32_t kind) {
    switch (kind) {
        case kKindInstall: return "install";
        case kKindUninstall: return "uninstall";
        case kKindCoverInstall: return "cover_install";
        default: return "none";
    }
}

// Level is written only for the HTTP report; datagrams omit it.
std::string IdentityFields(const Identity& who, bool withLevel) {
    std::string out = "{\"app\":" + std::to_string(who.app) + ",\"union\":" + std::to_string(who.unionId);
    if (withLevel) out += ",\"level\":" + std::to_string(who.level);
    out += ",\"ver\":" + JsonString(VersionText(who.version));
    return out;
}

}  // namespace

std::string VersionText(const uint16_t (&version)[4]) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
           std::to_string(version[3]);
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            // Bad bytes are replaced one at a time. For "\xC3(", C3 expects a continuation byte
            // but '(' is 0x28, so U+FFFD is written and '(' is then handled as its own character.
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    out += '"';
    return out;
}

bool IsJson(std::string_view text) { return JsonValidator(text).Document(); }

bool IsReportKind(int32_t kind) {
    return kind == kKindInstall || kind == kKindUninstall || kind == kKindCoverInstall;
}

std::string HttpReport(const Identity& who, int32_t kind, const std::string* body) {
    std::string out = IdentityFields(who, true);
    out += ",\"kind\":" + std::to_string(kind) + ",\"report\":\"" + ReportName(kind) + "\"";
    if (body) {
        // The body is tested with its surrounding whitespace, which Document accepts;
        // TrimJsonSpace then drops that whitespace before the body is spliced in.
        if (IsJson(*body))
            out += ",\"body\":" + std::string(TrimJsonSpace(*body));
        else
            out += ",\"body_text\":" + JsonString(*body);
    }
    out += '}';
    return out;
}

std::string Datagram(const Identity& who, std::string_view event, const std::vector<uint32_t>& ids, int32_t kind) {
    std::string out = IdentityFields(who, false);
    out += ",\"event\":" + JsonString(event);
    // The ids array is written only when the event is exactly "action". For any other event, the
    // ids passed in are dropped.
    if (event == "action") {
        out += ",\"ids\":[";
        for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
        out += ']';
    }
    // The default of -1, or any other negative kind, leaves the field out.
    if (kind >= 0) out += ",\"kind\":" + std::to_string(kind);
    out += '}';
    return out;
}

}  // namespace hmstat
