// The layout markup: an XML window description (with included files such as the font table)
// read into window attributes, a font table and a control tree.
#pragma once

#include "ui/attribute_values.h"
#include "ui/control.h"
#include "ui/geometry.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace ravlo::ui {

struct FontEntry {
    std::wstring face;
    int size = 12;  // pixel height at 100 per cent
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool shared = false;
};

struct WindowAttributes {
    Size size;
    Size minSize;
    Rect caption;   // the drag area: left, top, right and bottom margins, as the window's caption
    Rect sizeBox;   // widths of the sizing borders
    bool bkTrans = false;     // per-pixel-alpha layered window
    bool showShadow = false;
    bool autoDpi = false;
    bool gdiplusText = false;
    bool outlineText = false;
    int textRenderingHint = 0;
    Argb tooltipBkColor = 0xFFFFFFE1u;
    Argb tooltipTextColor = 0xFF000000u;
};

struct Layout {
    WindowAttributes window;
    std::map<int, FontEntry> fonts;
    int defaultFont = -1;  // the id marked default, else the lowest id, else -1 (none)
    std::unique_ptr<Control> root;
};

// A markup error and where it is: the file inside the package, line and column (1-based; column
// in characters) of the element's name, or of the place the XML reader stopped at. Line 0 when the
// error concerns a file as a whole (missing, unreadable).
struct MarkupError {
    std::wstring file;
    int line = 0;
    int column = 0;
    std::wstring message;
    // "file(line,column): message", or "file: message" without a position.
    std::wstring Text() const;
};

// Reads one file of the package: true with its bytes, or false with a reason.
using FileSource = std::function<bool(std::wstring_view path, std::string& bytes, std::wstring& error)>;

// Reads the layout `path` and what it includes. Included paths are taken from the package root,
// or, when not found there, beside the including file.
bool ReadLayout(const FileSource& source, std::wstring_view path, Layout& layout, MarkupError& error);

// Line and column (1-based, column counted in UTF-8 characters) of byte `offset` in `text`.
void LineColumn(std::string_view text, size_t offset, int& line, int& column);

// Nesting bounds: a deeper tree or chain of includes is refused as an error, never followed.
constexpr int kMaxControlDepth = 64;
constexpr int kMaxIncludeDepth = 8;

}  // namespace ravlo::ui
