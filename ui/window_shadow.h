// The `showshadow` of a skin window: a separate click-through, per-pixel-alpha layered window
// just below the main window in the z-order, a margin larger on each side, that follows the main
// window's place, size and visibility. Works the same under an opaque or a layered main window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/gdi_owners.h"

namespace ravlo::ui {

class WindowShadow {
public:
    WindowShadow() = default;
    ~WindowShadow() { Destroy(); }
    WindowShadow(const WindowShadow&) = delete;
    WindowShadow& operator=(const WindowShadow&) = delete;

    // Draws the shadow of `main` from its client pixels (premultiplied 0xAARRGGBB, width × height;
    // null for an opaque window) at `scale`, then places it. Unchanged pixels cost only a hash.
    void Update(HWND main, const uint32_t* pixels, int width, int height, int scale);
    // Puts the shadow under `main` again, or hides it while `main` is hidden, minimised or maximised.
    void Follow(HWND main);
    void Destroy();
    // The main window's timer (id kOrderTimer) that Follow starts when the shadow is shown: on
    // each expiry the main window calls CheckOrder, and stops the timer when it returns false.
    static constexpr UINT_PTR kOrderTimer = 2;
    bool CheckOrder(HWND main);
    HWND Window() const { return window_.get(); }

private:
    unique_window window_;
    int margin_ = 0;
    uint64_t drawn_ = 0;  // hash of what the shadow was last drawn from
    int orderChecks_ = 0;
};

}  // namespace ravlo::ui
