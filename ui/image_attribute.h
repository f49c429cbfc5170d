// Image attribute strings and the choices that depend on the display scale: which file of the
// package to draw, and which part of it into which part of the control.
#pragma once

#include "ui/geometry.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ravlo::ui {

// "Image/Bk.png", or key='value' pairs: file, source, dest, and source<step>/dest<step> (for
// example source125) that replace source/dest at that scale step.
struct ImageAttribute {
    std::wstring file;
    std::optional<Rect> source;
    std::optional<Rect> dest;
    std::map<int, Rect> sourceAt;
    std::map<int, Rect> destAt;
};

// Nothing for a string that cannot be read whole (unclosed quote, bad rectangle, no file, an
// unknown scale step); unknown keys are ignored.
std::optional<ImageAttribute> ParseImageAttribute(std::wstring_view text);

// True for a vector image (drawn at the scale from one file).
bool IsVectorFile(std::wstring_view file);

// The raster variant of `file` at `scale`: "@<scale>" before the extension ("Image/Bk@150.png").
// The file itself at 100 per cent and for vector images.
std::wstring VariantPath(std::wstring_view file, int scale);

struct ImageChoice {
    std::wstring path;     // the file to decode
    bool drawnAtScale;     // its pixels are already at the scale (a variant, or a vector image)
};

// The variant at a scale other than 100 when the package has it, else the base file.
ImageChoice ChooseImageFile(std::wstring_view file, int scale, const std::function<bool(std::wstring_view)>& exists);

// The part of the decoded image to draw: source<scale> as written; else `source` scaled when the
// image is drawn at the scale and as written when the base raster stands in; nothing: the whole image.
std::optional<Rect> SourceAt(const ImageAttribute& attr, int scale, bool drawnAtScale);

// Where to draw inside the control (control-relative pixels): dest<scale> as written, else `dest`
// scaled; nothing: the whole control.
std::optional<Rect> DestAt(const ImageAttribute& attr, int scale);

}  // namespace ravlo::ui
