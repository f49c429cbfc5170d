// GDI+ fonts of the font table, made once per (id, scale).
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include "ui/markup.h"

#include <map>
#include <memory>
#include <utility>

namespace ravlo::ui {

class FontCache {
public:
    explicit FontCache(const Layout* layout) : layout_(layout) {}
    // The font `id` at `scale` (-1 or an unknown id: the default font, else a 12-pixel sans-serif).
    // A face the system lacks falls back to the generic sans-serif family.
    const Gdiplus::Font* Get(int id, int scale);
    void Clear() { fonts_.clear(); }

private:
    const Layout* layout_;
    std::map<std::pair<int, int>, std::unique_ptr<Gdiplus::Font>> fonts_;
};

}  // namespace ravlo::ui
