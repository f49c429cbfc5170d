// Owners for the GDI objects and COM interfaces the library holds (common/unique_handle.h's shape).
#pragma once

#include <windows.h>

#include "common/unique_handle.h"

namespace ravlo::ui {

struct hgdiobj_traits {
    using type = HGDIOBJ;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::DeleteObject(h); }
};
struct hdc_traits {  // a memory DC from CreateCompatibleDC
    using type = HDC;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::DeleteDC(h); }
};
template <typename T>
struct com_traits {
    using type = T*;
    static type invalid() noexcept { return nullptr; }
    static void close(type p) noexcept { p->Release(); }
};

struct hwnd_traits {  // a window the library created itself (the tooltip)
    using type = HWND;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::DestroyWindow(h); }
};

using unique_gdiobj = unique_any<hgdiobj_traits>;
using unique_window = unique_any<hwnd_traits>;
using unique_memory_dc = unique_any<hdc_traits>;
template <typename T>
using unique_com = unique_any<com_traits<T>>;

// Selects an object into a DC for a scope and puts the previous one back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ~SelectedObject() {
        if (previous_) ::SelectObject(dc_, previous_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace ravlo::ui
