// Images of the skin decoded once per (file, scale) and kept until the scale changes. A missing or
// damaged image is remembered as such (decoded once, drawn as nothing) and its error kept.
#pragma once

#include "ui/bitmap.h"
#include "ui/package.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravlo::ui {

struct LoadedImage {
    std::wstring path;   // the file decoded: the variant of the scale, or the base file
    bool drawnAtScale;   // see ChooseImageFile
    Bitmap bitmap;
};

class ImageCache {
public:
    explicit ImageCache(const Package* package) : package_(package) {}

    // The image for `file` at `scale`; null when it cannot be drawn.
    const LoadedImage* Get(std::wstring_view file, int scale);
    // "path: reason" of every image that could not be drawn, each once.
    const std::vector<std::wstring>& Errors() const { return errors_; }
    void Clear() { images_.clear(); }

private:
    const Package* package_;
    std::map<std::pair<std::wstring, int>, std::unique_ptr<LoadedImage>> images_;
    std::vector<std::wstring> errors_;
};

}  // namespace ravlo::ui
