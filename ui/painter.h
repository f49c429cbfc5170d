// Draws a control tree with GDI+ into a 32-bit premultiplied back buffer: background colour and
// image, the state image of buttons, options and edits, the progress fill, and text (plain or as
// outline paths, as the window asks).
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include "ui/control.h"
#include "ui/font_cache.h"
#include "ui/image_cache.h"
#include "ui/markup.h"

#include <vector>

namespace ravlo::ui {

// The edit that has the keyboard focus: its caret and selection are drawn.
struct EditView {
    const Control* control = nullptr;
    size_t caret = 0;
    size_t selectionStart = 0;
    size_t selectionEnd = 0;
    bool caretOn = false;
    const std::vector<int>* edges = nullptr;  // x of each character boundary
};

struct PaintContext {
    const Layout* layout;
    ImageCache* images;
    FontCache* fonts;
    int scale;
    EditView edit{};
    const Control* keyboardFocus = nullptr;  // drawn with a focus frame
    Rect area{-1000000, -1000000, 1000000, 1000000};  // what is redrawn: controls outside it are skipped
};

void PaintTree(Gdiplus::Graphics& g, Control& root, const PaintContext& ctx);

// The image a control shows in its present state (hot, pushed, focused, disabled, selected), the
// first one the skin gives of the state's fallbacks; empty for none.
const std::wstring& StateImage(const Control& c);

// The width in pixels of a control's text in its font at the scale.
int MeasureTextWidth(const Control& c, const PaintContext& ctx);

// The x (from the text's start) of every character boundary of an edit's text: edges[i] is where
// character i starts, the last one is the text's width.
std::vector<int> TextEdges(const Control& c, const PaintContext& ctx);

// The box an edit's text is drawn in: the control minus its text padding.
Rect TextBox(const Control& c, int scale);

}  // namespace ravlo::ui
