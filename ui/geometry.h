// Plain geometry of the UI library: rectangles, sizes and paddings in pixels, no platform types.
#pragma once

namespace ravlo::ui {

struct Size {
    int cx = 0;
    int cy = 0;
    bool operator==(const Size& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

// Left, top, right, bottom; right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Rect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const Rect& o) const { return !(*this == o); }
};

// Space kept free around a control (or inside a container): left, top, right, bottom.
using Padding = Rect;

inline Rect Deflate(const Rect& r, const Padding& p) {
    Rect out{r.left + p.left, r.top + p.top, r.right - p.right, r.bottom - p.bottom};
    if (out.right < out.left) out.right = out.left;
    if (out.bottom < out.top) out.bottom = out.top;
    return out;
}

}  // namespace ravlo::ui
