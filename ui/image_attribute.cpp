/*
 * Parses an image attribute, either a bare file path or a list of key='value' pairs, and decides
 * which file and rectangles to use at a scale step. Keys carrying a step, such as source150,
 * override the plain source and dest, which otherwise are scaled from 100 per cent.
 * ChooseImageFile prefers a file@scale variant and reports whether the chosen file is already
 * drawn at the scale. SourceAt uses that flag to decide whether to scale the source rectangle.
 */
#include "ui/image_attribute.h"

#include "ui/attribute_values.h"
#include "ui/dpi.h"

namespace ravlo::ui {
namespace {

bool IsStep(int scale) {
    for (int step : kScaleSteps) {
        if (step == scale) return true;
    }
    return false;
}

// "source125" -> 125 when `key` is `stem` followed by a scale step.
std::optional<int> StepSuffix(std::wstring_view key, std::wstring_view stem) {
    // The key must be longer than the stem, so a plain "source" is never taken as a step key.
    if (key.size() <= stem.size() || !NameEquals(key.substr(0, stem.size()), stem)) return std::nullopt;
    auto n = ParseInt(key.substr(stem.size()));
    if (!n || !IsStep(*n)) return std::nullopt;
    return n;
}

bool IsKeyChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
}

}  // namespace

std::optional<ImageAttribute> ParseImageAttribute(std::wstring_view text) {
    text = Trim(text);
    ImageAttribute attr;
    if (text.empty()) return std::nullopt;
    // A bare path has no key='value' pair in it.
    size_t eq = text.find(L'=');
    // Only an '=' directly followed by a quote starts pair syntax, so a path that merely contains
    // '=' stays a bare path.
    bool pairs = eq != std::wstring_view::npos && eq + 1 < text.size() &&
                 (text[eq + 1] == L'\'' || text[eq + 1] == L'"');
    if (!pairs) {
        attr.file = std::wstring(text);
        return attr;
    }
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == L' ' || text[i] == L'\t' || text[i] == L'\r' || text[i] == L'\n')) ++i;
        if (i == text.size()) break;
        size_t keyStart = i;
        while (i < text.size() && IsKeyChar(text[i])) ++i;
        std::wstring_view key = text.substr(keyStart, i - keyStart);
        // Each pair must be a key of letters, digits or '_' followed at once by '=' and a quote;
        // anything else rejects the whole attribute.
        if (key.empty() || i + 1 >= text.size() || text[i] != L'=') return std::nullopt;
        wchar_t quote = text[i + 1];
        if (quote != L'\'' && quote != L'"') return std::nullopt;
        size_t valueStart = i + 2;
        // Values have no escapes: a value ends at the next quote of the same kind, so the other
        // quote kind may appear inside it.
        size_t close = text.find(quote, valueStart);
        if (close == std::wstring_view::npos) return std::nullopt;
        std::wstring_view value = text.substr(valueStart, close - valueStart);
        i = close + 1;
        // A repeated key overwrites the earlier value, and keys not handled below are ignored.
        if (NameEquals(key, L"file")) {
            attr.file = std::wstring(value);
        } else if (NameEquals(key, L"source") || NameEquals(key, L"dest")) {
            auto r = ParseRect(value);
            if (!r) return std::nullopt;
            (NameEquals(key, L"source") ? attr.source : attr.dest) = *r;
        } else if (auto step = StepSuffix(key, L"source")) {
            auto r = ParseRect(value);
            if (!r) return std::nullopt;
            attr.sourceAt[*step] = *r;
        } else if (auto step2 = StepSuffix(key, L"dest")) {
            auto r = ParseRect(value);
            if (!r) return std::nullopt;
            attr.destAt[*step2] = *r;
        } else if ((key.size() > 6 && NameEquals(key.substr(0, 6), L"source")) ||
                   (key.size() > 4 && NameEquals(key.substr(0, 4), L"dest"))) {
            return std::nullopt;  // a per-scale rectangle for a step that does not exist
        }
    }
    // Pair syntax without a non-blank file is rejected.
    if (Trim(attr.file).empty()) return std::nullopt;
    return attr;
}

bool IsVectorFile(std::wstring_view file) {
    return file.size() >= 4 && NameEquals(file.substr(file.size() - 4), L".svg");
}

std::wstring VariantPath(std::wstring_view file, int scale) {
    if (scale == 100 || IsVectorFile(file)) return std::wstring(file);
    size_t slash = file.find_last_of(L"/\\");
    size_t dot = file.find_last_of(L'.');
    if (dot == std::wstring_view::npos || (slash != std::wstring_view::npos && dot < slash)) dot = file.size();
    return std::wstring(file.substr(0, dot)) + L"@" + std::to_wstring(scale) + std::wstring(file.substr(dot));
}

ImageChoice ChooseImageFile(std::wstring_view file, int scale, const std::function<bool(std::wstring_view)>& exists) {
    // An SVG is rasterised at every scale, so it always counts as drawn at the scale.
    if (IsVectorFile(file)) return {std::wstring(file), true};
    if (scale != 100) {
        std::wstring variant = VariantPath(file, scale);
        if (exists(variant)) return {variant, true};
    }
    // Without a variant, the base file is drawn at the scale only at 100.
    return {std::wstring(file), scale == 100};
}

std::optional<Rect> SourceAt(const ImageAttribute& attr, int scale, bool drawnAtScale) {
    auto it = attr.sourceAt.find(scale);
    if (it != attr.sourceAt.end()) return it->second;
    if (!attr.source) return std::nullopt;
    // An image not drawn at the scale keeps its 100 per cent pixels, so its source rectangle stays
    // unscaled.
    return drawnAtScale ? Scaled(*attr.source, scale) : *attr.source;
}

std::optional<Rect> DestAt(const ImageAttribute& attr, int scale) {
    auto it = attr.destAt.find(scale);
    if (it != attr.destAt.end()) return it->second;
    if (!attr.dest) return std::nullopt;
    // Dest is always scaled because it is measured in the control's pixels, not the image's.
    return Scaled(*attr.dest, scale);
}

}  // namespace ravlo::ui
