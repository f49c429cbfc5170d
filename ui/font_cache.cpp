/*
 * Builds GDI+ fonts on demand from the layout's font table and keeps each one in a map keyed by
 * resolved id and scale. Repeated calls return the same pointer until Clear.
 */
#include "ui/font_cache.h"

#include "ui/dpi.h"

namespace ravlo::ui {

const Gdiplus::Font* FontCache::Get(int id, int scale) {
    // Unknown ids are replaced by the default before the key is made, so they all share one cache
    // entry.
    if (!layout_->fonts.count(id)) id = layout_->defaultFont;
    auto key = std::make_pair(id, scale);
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return found->second.get();
    FontEntry entry;
    // The fallback face is used only when the default id is also missing from the table.
    entry.face = L"Tahoma";
    auto it = layout_->fonts.find(id);
    if (it != layout_->fonts.end()) entry = it->second;
    INT style = Gdiplus::FontStyleRegular;
    if (entry.bold) style |= Gdiplus::FontStyleBold;
    if (entry.italic) style |= Gdiplus::FontStyleItalic;
    if (entry.underline) style |= Gdiplus::FontStyleUnderline;
    const auto size = static_cast<Gdiplus::REAL>(ScaledFontSize(entry.size, scale));
    Gdiplus::FontFamily family(entry.face.c_str());
    std::unique_ptr<Gdiplus::Font> font;
    if (family.GetLastStatus() == Gdiplus::Ok) {
        font = std::make_unique<Gdiplus::Font>(&family, size, style, Gdiplus::UnitPixel);
    }
    // Falls back to the generic sans-serif family when the face or the font could not be created.
    if (!font || font->GetLastStatus() != Gdiplus::Ok) {
        font = std::make_unique<Gdiplus::Font>(Gdiplus::FontFamily::GenericSansSerif(), size, style, Gdiplus::UnitPixel);
    }
    return fonts_.emplace(key, std::move(font)).first->second.get();
}

}  // namespace ravlo::ui
