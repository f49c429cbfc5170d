/*
 * Paints a control tree with GDI+ by recursing from the root. Each control is clipped to its own
 * rectangle and gets, in order, its background colour, its background image, its state image, a
 * progress fill and its text; its children are drawn last, inside the same clip. The caller passes
 * a PaintContext that holds the layout, the image and font caches, the scale, the area to redraw,
 * and the focused edit's caret, selection and character edges. EditFormat and one rendering hint
 * are shared by TextEdges and DrawEditText, so the measured edges line up with the drawn glyphs.
 */
#include "ui/painter.h"

#include <algorithm>
#include <cmath>

#include "ui/arrange.h"
#include "ui/dpi.h"
#include "ui/image_attribute.h"

namespace ravlo::ui {
namespace {

// The cast passes the bits through unchanged; PaintControl reads the alpha from the top byte with
// `>> 24`.
Gdiplus::Color ColorOf(Argb argb) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)); }

// Converts from edges to origin and size through Width() and Height(), since GDI+ rectangles are a
// corner plus a size.
Gdiplus::Rect GdiRect(const Rect& r) { return Gdiplus::Rect(r.left, r.top, r.Width(), r.Height()); }

// Returns the first non-empty string in the list's order, or a static empty string when every one
// is empty. The result is a reference to one of the given strings, so those strings must outlive
// its use, and no pointer in the list may be null.
const std::wstring& FirstOf(std::initializer_list<const std::wstring*> choices) {
    static const std::wstring none;
    for (const std::wstring* s : choices) {
        if (!s->empty()) return *s;
    }
    return none;
}

// Parses the skin's image attribute, fetches its file at the current scale, and draws the chosen
// source part into the box or into an offset part of it. An empty attribute or box, unparsable
// text, a missing image or an empty result at any step draws nothing instead of failing.
void DrawImage(Gdiplus::Graphics& g, const std::wstring& attribute, const Rect& box, const PaintContext& ctx) {
    if (attribute.empty() || box.Empty()) return;
    auto attr = ParseImageAttribute(attribute);
    if (!attr) return;
    const LoadedImage* image = ctx.images->Get(attr->file, ctx.scale);
    if (!image || image->bitmap.Empty()) return;  // a missing or damaged image draws nothing
    const Bitmap& b = image->bitmap;
    // With no source in the attribute the whole bitmap is used; SourceAt is given both the current
    // scale and the scale the image was drawn at.
    Rect source = SourceAt(*attr, ctx.scale, image->drawnAtScale).value_or(Rect{0, 0, b.width, b.height});
    // A source beyond the image is cut to it; nothing is left: nothing drawn.
    source.left = std::max(0, source.left);
    source.top = std::max(0, source.top);
    // For example, a source of {-4, 0, 300, 20} on a 256×16 image ends as {0, 0, 256, 16}.
    source.right = std::min(b.width, source.right);
    source.bottom = std::min(b.height, source.bottom);
    if (source.Empty()) return;
    Rect dest = box;
    // A destination in the attribute is relative to the box's top-left corner: d = {2, 2, 18, 18}
    // in a box at (100, 40) draws into {102, 42, 118, 58}.
    if (auto d = DestAt(*attr, ctx.scale)) dest = Rect{box.left + d->left, box.top + d->top, box.left + d->right, box.top + d->bottom};
    if (dest.Empty()) return;
    // The GDI+ bitmap points at the cached pixel buffer with a stride of width × 4 bytes instead
    // of copying it, so it must not outlive this call.
    Gdiplus::Bitmap wrapped(b.width, b.height, b.width * 4, PixelFormat32bppPARGB,
                            reinterpret_cast<BYTE*>(const_cast<uint32_t*>(b.pixels.data())));
    Gdiplus::ImageAttributes attributes;
    attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);  // no dark fringe at the edges when stretched
    // Draws at the same size use nearest neighbour so pixels stay sharp; any scaling uses
    // high-quality bicubic.
    const bool same = source.Width() == dest.Width() && source.Height() == dest.Height();
    g.SetInterpolationMode(same ? Gdiplus::InterpolationModeNearestNeighbor : Gdiplus::InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.DrawImage(&wrapped, GdiRect(dest), source.left, source.top, source.Width(), source.Height(), Gdiplus::UnitPixel,
                &attributes);
}

// Declared ahead because DrawText hands rich edits over to it.
void DrawEditText(Gdiplus::Graphics& g, const Control& c, const PaintContext& ctx);

void DrawText(Gdiplus::Graphics& g, const Control& c, const PaintContext& ctx) {
    if (c.Kind() == ControlKind::RichEdit) {
        DrawEditText(g, c, ctx);
        return;
    }
    // Progress bars and containers get no text drawn here, whatever their text holds.
    if (c.text.empty() || c.Kind() == ControlKind::Progress || IsContainerKind(c.Kind())) return;
    Rect box = TextBox(c, ctx.scale);
    if (box.Empty()) return;
    // The hot font is used only while the control is hot and has one (index 0 or above). The
    // colour checks disabled first, then a non-zero hot colour while hot, and otherwise uses the
    // normal text colour.
    const Gdiplus::Font* font = ctx.fonts->Get(c.hot && c.hotFont >= 0 ? c.hotFont : c.font, ctx.scale);
    Argb color = !c.enabled ? c.disabledTextColor : (c.hot && c.hotTextColor ? c.hotTextColor : c.textColor);
    Gdiplus::StringFormat format;
    format.SetAlignment(c.align == HAlign::Left ? Gdiplus::StringAlignmentNear
                        : c.align == HAlign::Center ? Gdiplus::StringAlignmentCenter
                                                    : Gdiplus::StringAlignmentFar);
    format.SetLineAlignment(c.valign == VAlign::Top ? Gdiplus::StringAlignmentNear
                            : c.valign == VAlign::Center ? Gdiplus::StringAlignmentCenter
                                                         : Gdiplus::StringAlignmentFar);
    // Single-line text does not wrap; text too long for the box ends in an ellipsis.
    if (!c.multiline) format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(box.left), static_cast<Gdiplus::REAL>(box.top),
                          static_cast<Gdiplus::REAL>(box.Width()), static_cast<Gdiplus::REAL>(box.Height()));
    Gdiplus::SolidBrush brush(ColorOf(color));
    // The clip is intersected, not replaced, so text never leaves the control's own clip;
    // PaintControl restores its saved clip afterwards.
    g.SetClip(GdiRect(box), Gdiplus::CombineModeIntersect);
    if (ctx.layout->window.outlineText) {
        // Text as a filled path: smooth edges on a transparent, layered window.
        Gdiplus::FontFamily family;
        font->GetFamily(&family);
        Gdiplus::GraphicsPath path;
        path.AddString(c.text.c_str(), -1, &family, font->GetStyle(), font->GetSize(), layout, &format);
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        g.FillPath(&brush, &path);
        g.SetSmoothingMode(Gdiplus::SmoothingModeDefault);
    } else {
        // The window's stored hint value is cast straight to the GDI+ enumeration.
        g.SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(ctx.layout->window.textRenderingHint));
        g.DrawString(c.text.c_str(), -1, font, layout, &format, &brush);
    }
}

// Typographic layout, trailing spaces measured: what TextEdges measures is what is drawn.
void EditFormat(Gdiplus::StringFormat& format) {
    // NoClip lets glyph overhang at the ends show; the clip that DrawEditText sets to the text box
    // still bounds it.
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces |
                          Gdiplus::StringFormatFlagsNoClip);
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    format.SetTrimming(Gdiplus::StringTrimmingNone);
}

// Draws an edit from its scrolled origin: the selection highlight first, then the text over it,
// then the caret. Caret and selection appear only when this control is the context's focused edit
// and its edges are given. The positions index into those edges, so the caret and both selection
// ends must be at most the text length.
void DrawEditText(Gdiplus::Graphics& g, const Control& c, const PaintContext& ctx) {
    Rect box = TextBox(c, ctx.scale);
    if (box.Empty()) return;
    const bool focused = ctx.edit.control == &c && ctx.edit.edges;
    g.SetClip(GdiRect(box), Gdiplus::CombineModeIntersect);
    // x0 is where character 0 lies after scrolling: a box starting at 10 and scrolled by 30 gives
    // x0 = -20.
    const int x0 = box.left - c.scrollX;
    const Gdiplus::Font* font = ctx.fonts->Get(c.font, ctx.scale);
    if (focused && ctx.edit.selectionEnd > ctx.edit.selectionStart) {
        const auto& e = *ctx.edit.edges;
        Gdiplus::SolidBrush highlight(Gdiplus::Color(255, 51, 153, 255));
        g.FillRectangle(&highlight, x0 + e[ctx.edit.selectionStart], box.top,
                        e[ctx.edit.selectionEnd] - e[ctx.edit.selectionStart], box.Height());
    }
    if (!c.text.empty()) {
        Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
        EditFormat(format);
        // A very wide layout box keeps single-line text from being cut or wrapped by GDI+; the
        // clip to the text box does the cutting.
        Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(x0), static_cast<Gdiplus::REAL>(box.top), 100000.0f,
                              static_cast<Gdiplus::REAL>(box.Height()));
        Gdiplus::SolidBrush brush(ColorOf(c.enabled ? c.textColor : c.disabledTextColor));
        g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
        g.DrawString(c.text.c_str(), -1, font, layout, &format, &brush);
    }
    if (focused && ctx.edit.caretOn) {
        const int x = x0 + (*ctx.edit.edges)[ctx.edit.caret];
        // The caret is as tall as the font's line at 96 DPI, rounded up, centred vertically and no
        // taller than the box. For example, a 17-pixel line in a 25-pixel box starts 4 pixels
        // down.
        const int h = static_cast<int>(std::ceil(font->GetHeight(96.0f)));
        const int top = box.top + std::max(0, (box.Height() - h) / 2);
        // The caret is drawn opaque, whatever alpha the text colour carries.
        Gdiplus::SolidBrush caret(ColorOf(c.textColor | 0xFF000000u));
        // At least one pixel wide, growing with the scale.
        g.FillRectangle(&caret, x, top, std::max(1, Scaled(1, ctx.scale)), std::min(h, box.Height()));
    }
}

// Strict comparisons mean that rectangles which only touch along an edge do not overlap.
bool Overlaps(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void PaintControl(Gdiplus::Graphics& g, Control& c, const PaintContext& ctx) {
    // A hidden or empty control, or one outside the redraw area, is skipped together with its
    // whole subtree.
    if (!c.visible || c.rect.Empty() || !Overlaps(c.rect, ctx.area)) return;
    // The clip at entry is saved so that each stage can narrow it and then go back to it.
    Gdiplus::Region saved;
    g.GetClip(&saved);
    g.SetClip(GdiRect(c.rect), Gdiplus::CombineModeIntersect);
    // The background colour is filled only when its alpha byte is non-zero.
    if (c.bkColor >> 24) {
        Gdiplus::SolidBrush brush(ColorOf(c.bkColor));
        g.FillRectangle(&brush, GdiRect(c.rect));
    }
    // The background image comes first and the state image goes over it; both are stretched to the
    // control's rectangle.
    DrawImage(g, c.bkImage, c.rect, ctx);
    DrawImage(g, StateImage(c), c.rect, ctx);
    if (c.Kind() == ControlKind::Progress && c.maxValue > c.minValue && c.value > c.minValue) {
        // The fill image drawn whole and cut at the value: it is not squeezed as the value grows.
        long long filled = static_cast<long long>(c.rect.Width()) * (c.value - c.minValue) / (c.maxValue - c.minValue);
        Rect part{c.rect.left, c.rect.top, c.rect.left + static_cast<int>(filled), c.rect.bottom};
        g.SetClip(GdiRect(part), Gdiplus::CombineModeIntersect);
        DrawImage(g, c.images.fore, c.rect, ctx);
        // Replacing and then intersecting brings the clip back to the control's rectangle for the
        // text.
        g.SetClip(&saved, Gdiplus::CombineModeReplace);
        g.SetClip(GdiRect(c.rect), Gdiplus::CombineModeIntersect);
    }
    DrawText(g, c, ctx);
    // The focus frame is drawn with the clip that was in force at entry.
    g.SetClip(&saved, Gdiplus::CombineModeReplace);
    if (ctx.keyboardFocus == &c && c.Kind() != ControlKind::RichEdit) {
        // The focus frame of a control reached by the keyboard.
        Gdiplus::Pen pen(Gdiplus::Color(255, 255, 255, 255), 1.0f);
        pen.SetDashStyle(Gdiplus::DashStyleDot);
        // Inset by one pixel, with width − 3, so a 100-wide control gets a 1-pixel frame from x +
        // 1 to x + 98, inside its rectangle.
        g.DrawRectangle(&pen, c.rect.left + 1, c.rect.top + 1, c.rect.Width() - 3, c.rect.Height() - 3);
    }
    // Children are clipped to this control's rectangle, so any part of them beyond it is cut off.
    // Each child starts from the same clip, and the entry clip is restored once all of them are
    // drawn.
    g.SetClip(GdiRect(c.rect), Gdiplus::CombineModeIntersect);
    for (const auto& child : c.Children()) PaintControl(g, *child, ctx);
    g.SetClip(&saved, Gdiplus::CombineModeReplace);
}

}  // namespace

// A selected option follows its own fallback chains, each ending in the normal image. Other
// controls are checked in the order disabled, pushed, focused (for rich edits only, ahead of hot),
// hot, focused, normal. For example, a pushed button with no pushed image shows its hot image, or
// its normal one if it has no hot image.
const std::wstring& StateImage(const Control& c) {
    const StateImages& i = c.images;
    if (c.Kind() == ControlKind::Option && c.selected) {
        if (!c.enabled) return FirstOf({&i.selected, &i.disabled, &i.normal});
        if (c.pushed) return FirstOf({&i.selectedPushed, &i.selectedHot, &i.selected, &i.normal});
        if (c.hot) return FirstOf({&i.selectedHot, &i.selected, &i.normal});
        return FirstOf({&i.selected, &i.normal});
    }
    if (!c.enabled) return FirstOf({&i.disabled, &i.normal});
    if (c.pushed) return FirstOf({&i.pushed, &i.hot, &i.normal});
    if (c.focused && c.Kind() == ControlKind::RichEdit) return FirstOf({&i.focused, &i.hot, &i.normal});
    if (c.hot) return FirstOf({&i.hot, &i.normal});
    if (c.focused) return FirstOf({&i.focused, &i.normal});
    return i.normal;
}

// Measures on a screen DC, so it works without this window's DC; the result is 0 for empty text or
// when no DC is available. The Graphics object lives in its own block, so it is destroyed before
// the DC is released.
int MeasureTextWidth(const Control& c, const PaintContext& ctx) {
    if (c.text.empty()) return 0;
    HDC screen = GetDC(nullptr);
    if (!screen) return 0;
    int width = 0;
    {
        Gdiplus::Graphics g(screen);
        Gdiplus::RectF bounds;
        const Gdiplus::Font* font = ctx.fonts->Get(c.font, ctx.scale);
        Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
        // Trailing spaces count toward the width.
        format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        g.MeasureString(c.text.c_str(), -1, font, Gdiplus::PointF(0, 0), &format, &bounds);
        // Rounded up: a measured width of 41.2 becomes 42.
        width = static_cast<int>(std::ceil(bounds.Width));
    }
    ReleaseDC(nullptr, screen);
    return width;
}

void PaintTree(Gdiplus::Graphics& g, Control& root, const PaintContext& ctx) { PaintControl(g, root, ctx); }

Rect TextBox(const Control& c, int scale) { return Deflate(c.rect, Scaled(c.textPadding, scale)); }

// Measures each prefix of the text (one character, then two, and so on) with the same format and
// hint that DrawEditText draws with, so the number of measurements equals the text's length. Each
// edge is kept no smaller than the one before it, so edges never go backwards. With empty text, or
// with no DC, every edge is 0.
std::vector<int> TextEdges(const Control& c, const PaintContext& ctx) {
    std::vector<int> edges(c.text.size() + 1, 0);
    if (c.text.empty()) return edges;
    HDC screen = GetDC(nullptr);
    if (!screen) return edges;
    {
        Gdiplus::Graphics g(screen);
        g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
        const Gdiplus::Font* font = ctx.fonts->Get(c.font, ctx.scale);
        Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
        EditFormat(format);
        for (size_t i = 1; i <= c.text.size(); ++i) {
            Gdiplus::RectF bounds;
            g.MeasureString(c.text.c_str(), static_cast<INT>(i), font, Gdiplus::PointF(0, 0), &format, &bounds);
            edges[i] = std::max(edges[i - 1], static_cast<int>(std::lround(bounds.Width)));
        }
    }
    ReleaseDC(nullptr, screen);
    return edges;
}

}  // namespace ravlo::ui
