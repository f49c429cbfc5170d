/*
 * Parses attribute text into integers, rectangles, sizes, colours and flags, returning nullopt
 * unless the whole trimmed value is read. ParseInt underlies ParseIntList, which ParseRect and
 * ParseSize call with fixed counts. ParseColor and ParseBool trim and match on their own. Name
 * comparison ignores case only for ASCII letters.
 */
#include "ui/attribute_values.h"

#include <climits>

namespace ravlo::ui {
namespace {

// Only these four characters count as blanks.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    c = LowerAscii(c);
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

}  // namespace

std::wstring_view Trim(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool NameEquals(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::optional<int> ParseInt(std::wstring_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
        negative = text.front() == L'-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulates in 64 bits and stops once past INT_MAX + 1, so long digit strings cannot
    // overflow and -2147483648 is still read. "2147483648" passes the loop but fails the final
    // range check.
    long long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + (c - L'0');
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::vector<int>> ParseIntList(std::wstring_view text, size_t count) {
    std::vector<int> values;
    while (true) {
        size_t comma = text.find(L',');
        // substr with npos takes the rest, so the last item needs no comma. Each item is trimmed
        // by ParseInt, and an empty item as in "1,,2" fails.
        auto value = ParseInt(text.substr(0, comma));
        if (!value) return std::nullopt;
        values.push_back(*value);
        // Stops as soon as there are too many items, before reading the rest.
        if (values.size() > count) return std::nullopt;
        if (comma == std::wstring_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (values.size() != count) return std::nullopt;
    return values;
}

std::optional<Rect> ParseRect(std::wstring_view text) {
    auto v = ParseIntList(text, 4);
    if (!v) return std::nullopt;
    return Rect{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

std::optional<Size> ParseSize(std::wstring_view text) {
    auto v = ParseIntList(text, 2);
    if (!v) return std::nullopt;
    return Size{(*v)[0], (*v)[1]};
}

std::optional<Argb> ParseColor(std::wstring_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == L'#') {
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == L'0' && LowerAscii(text[1]) == L'x') {
        text.remove_prefix(2);
    } else {
        return std::nullopt;
    }
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    Argb value = 0;
    for (wchar_t c : text) {
        int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        value = (value << 4) | static_cast<Argb>(d);
    }
    // Six digits are RRGGBB and get full alpha; for example, #336699 becomes 0xFF336699.
    if (text.size() == 6) value |= 0xFF000000u;
    return value;
}

std::optional<bool> ParseBool(std::wstring_view text) {
    text = Trim(text);
    if (NameEquals(text, L"true") || text == L"1") return true;
    if (NameEquals(text, L"false") || text == L"0") return false;
    return std::nullopt;
}

}  // namespace ravlo::ui
