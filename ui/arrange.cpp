/*
 * Computes every control's rectangle top-down. Place sets a control's rect and then
 * ArrangeChildren lays out its children inside that rect, deflated by the scaled inset. Hidden
 * children collapse to an empty rect and floating ones sit at their scaled pos. The rest are
 * stacked by Stack in vertical or horizontal layouts, or each given FillRect otherwise. Lengths
 * pass through Scaled with the Context's scale, and auto-width controls use the optional TextWidth
 * callback.
 */
#include "ui/arrange.h"

#include "ui/dpi.h"

#include <vector>

namespace ravlo::ui {
namespace {

struct Context {
    int scale;
    const TextWidth& textWidth;
};

// An auto-width control measures its text, which is already at the scale, and adds its scaled left
// and right text padding. Without a callback it falls back to its width attribute. A result of 0
// or less means the width is not fixed.
int FixedWidth(const Control& c, const Context& ctx) {
    if (c.autoCalcWidth && ctx.textWidth) {
        return ctx.textWidth(c) + Scaled(c.textPadding.left, ctx.scale) + Scaled(c.textPadding.right, ctx.scale);
    }
    return Scaled(c.width, ctx.scale);
}

int FixedHeight(const Control& c, const Context& ctx) { return Scaled(c.height, ctx.scale); }

// Recurses so no descendant of a hidden control keeps a rect from an earlier layout.
void Hide(Control& c, int x, int y) {
    c.rect = Rect{x, y, x, y};
    for (const auto& child : c.Children()) Hide(*child, x, y);
}

// Declared ahead because Place and ArrangeChildren call each other.
void ArrangeChildren(Control& parent, const Context& ctx);

void Place(Control& c, const Rect& r, const Context& ctx) {
    c.rect = r;
    ArrangeChildren(c, ctx);
}

// A child filling `inner` minus its padding, with fixed sizes from the top-left corner.
Rect FillRect(const Control& c, const Rect& inner, const Context& ctx) {
    Rect r = Deflate(inner, Scaled(c.padding, ctx.scale));
    int w = FixedWidth(c, ctx);
    int h = FixedHeight(c, ctx);
    // Only fixed sizes override; a non-positive width or height keeps the padded inner extent.
    if (w > 0) r.right = r.left + w;
    if (h > 0) r.bottom = r.top + h;
    return r;
}

Rect FloatRect(const Control& c, const Rect& inner, const Context& ctx) {
    Rect p = Scaled(c.pos, ctx.scale);
    // After scaling, pos 5,5,55,25 inside an inner area whose top-left is (10,20) gives
    // 15,25,65,45.
    return Rect{inner.left + p.left, inner.top + p.top, inner.left + p.right, inner.top + p.bottom};
}

// Stacks the non-floating visible children along one axis.
void Stack(Control& parent, const Rect& inner, bool vertical, const Context& ctx) {
    std::vector<Control*> stacked;
    for (const auto& child : parent.Children()) {
        if (child->visible && !child->floating) stacked.push_back(child.get());
    }
    if (stacked.empty()) return;
    const int gap = Scaled(parent.childPadding, ctx.scale);
    // The first pass totals the gaps, the paddings along the axis and the fixed lengths, and
    // counts the auto-sized children.
    int used = gap * static_cast<int>(stacked.size() - 1);
    int autos = 0;
    for (Control* c : stacked) {
        Rect pad = Scaled(c->padding, ctx.scale);
        used += vertical ? pad.top + pad.bottom : pad.left + pad.right;
        int fixed = vertical ? FixedHeight(*c, ctx) : FixedWidth(*c, ctx);
        if (fixed > 0) used += fixed; else ++autos;
    }
    const int length = vertical ? inner.Height() : inner.Width();
    int free = length - used;
    // In an overfull stack, auto children get zero length rather than negative; fixed children
    // keep their size and may run past the end.
    if (free < 0) free = 0;
    int share = autos ? free / autos : 0;
    // Example: 100 free pixels among 3 auto children give a share of 33 and a remainder of 1, so
    // the sizes are 33, 33 and 34.
    int remainder = autos ? free - share * autos : 0;
    int at = vertical ? inner.top : inner.left;
    int autosSeen = 0;
    for (Control* c : stacked) {
        Rect pad = Scaled(c->padding, ctx.scale);
        int fixed = vertical ? FixedHeight(*c, ctx) : FixedWidth(*c, ctx);
        int size = fixed;
        if (fixed <= 0) {
            ++autosSeen;
            size = share + (autosSeen == autos ? remainder : 0);
        }
        Rect r;
        if (vertical) {
            at += pad.top;
            int w = FixedWidth(*c, ctx);
            r.left = inner.left + pad.left;
            r.right = w > 0 ? r.left + w : inner.right - pad.right;
            r.top = at;
            r.bottom = at + size;
            at = r.bottom + pad.bottom + gap;
        } else {
            at += pad.left;
            int h = FixedHeight(*c, ctx);
            r.top = inner.top + pad.top;
            r.bottom = h > 0 ? r.top + h : inner.bottom - pad.bottom;
            r.left = at;
            r.right = at + size;
            at = r.right + pad.right + gap;
        }
        // These clamps keep rects from inverting when paddings exceed the space across the axis.
        if (r.right < r.left) r.right = r.left;
        if (r.bottom < r.top) r.bottom = r.top;
        Place(*c, r, ctx);
    }
}

void ArrangeChildren(Control& parent, const Context& ctx) {
    // Hidden and floating children are placed first; Stack and the default case skip both.
    const Rect inner = Deflate(parent.rect, Scaled(parent.inset, ctx.scale));
    for (const auto& child : parent.Children()) {
        if (!child->visible) {
            Hide(*child, inner.left, inner.top);
        } else if (child->floating) {
            Place(*child, FloatRect(*child, inner, ctx), ctx);
        }
    }
    switch (parent.Kind()) {
        case ControlKind::VerticalLayout:
            Stack(parent, inner, true, ctx);
            break;
        case ControlKind::HorizontalLayout:
            Stack(parent, inner, false, ctx);
            break;
        default:
            // Each child fills the same inner area, so siblings overlap; in a tab layout,
            // SelectPage keeps one page visible.
            for (const auto& child : parent.Children()) {
                if (child->visible && !child->floating) Place(*child, FillRect(*child, inner, ctx), ctx);
            }
            break;
    }
}

}  // namespace

void Arrange(Control& root, const Rect& area, int scale, const TextWidth& textWidth) {
    Context ctx{scale, textWidth};
    Place(root, area, ctx);
}

bool SelectPage(Control& tab, int index) {
    const auto& pages = tab.Children();
    if (index < 0 || index >= static_cast<int>(pages.size())) return false;
    tab.selectedIndex = index;
    // Exactly one page ends up visible; the layout is not rerun here.
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) pages[i]->visible = (i == index);
    return true;
}

bool IsShown(const Control& control) {
    // Walks up to the root; one hidden ancestor hides the control.
    for (const Control* c = &control; c; c = c->Parent()) {
        if (!c->visible) return false;
    }
    return true;
}

}  // namespace ravlo::ui
