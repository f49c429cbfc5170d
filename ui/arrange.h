// Layout arithmetic: the rectangles of a control tree as a pure function of the tree, the area
// given to its root and the display scale. Attribute lengths are 100 per cent pixels; each is
// scaled on its own, so a control's size at a step is what the same markup gives at that step.
#pragma once

#include "ui/control.h"

#include <functional>

namespace ravlo::ui {

// The width in pixels (at the scale) a control's text needs; used for `autocalcwidth`.
using TextWidth = std::function<int(const Control&)>;

// Sets `rect` of `root` to `area` and of every visible control below it:
// - a floating child sits at its `pos` (scaled) from its parent's inner top-left corner;
// - in a vertical (horizontal) layout the other visible children are stacked top to bottom (left
//   to right) with their paddings and the layout's child padding between them; a child with a
//   fixed height (width) keeps it, the others share what is left equally (the last takes the
//   remainder); across the stack a child fills the layout minus its padding unless its size is fixed;
// - in a container or tab layout each child fills the inner area minus its padding, fixed sizes
//   taken from its top-left corner;
// - a hidden control and everything below it get an empty rectangle at their parent's corner.
void Arrange(Control& root, const Rect& area, int scale, const TextWidth& textWidth = nullptr);

// Shows child `index` of a tab layout and hides the others; false (and no change) when there is
// no such child.
bool SelectPage(Control& tab, int index);

// True when the control and all its parents are visible.
bool IsShown(const Control& control);

}  // namespace ravlo::ui
