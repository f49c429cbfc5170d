#include "ui/window_shadow.h"

#include <vector>

#include "ui/shadow_shape.h"
#include "ui/ui_library.h"

namespace ravlo::ui {
namespace {

// The shadow never takes the mouse or the activation: clicks fall through to what is below.
LRESULT CALLBACK ShadowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    if (message == WM_NCHITTEST) return HTTRANSPARENT;
    if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

constexpr wchar_t kShadowClass[] = L"RavloUiShadow";

HWND CreateShadowWindow(HWND main) {
    HINSTANCE instance = Instance();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExW(instance, kShadowClass, &wc)) {
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &ShadowProcedure;
        wc.hInstance = instance;
        wc.lpszClassName = kShadowClass;
        if (!RegisterClassExW(&wc)) return nullptr;
    }
    // Owned like the main window (never by it: an owned window always stays above its owner).
    return CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kShadowClass,
                           nullptr, WS_POPUP, 0, 0, 0, 0, GetWindow(main, GW_OWNER), nullptr, instance, nullptr);
}

uint64_t Hash(const uint32_t* pixels, int width, int height, int scale) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(static_cast<uint64_t>(width));
    mix(static_cast<uint64_t>(height));
    mix(static_cast<uint64_t>(scale));
    mix(pixels ? 1 : 0);
    if (pixels) {
        const size_t count = static_cast<size_t>(width) * height;
        for (size_t i = 0; i < count; ++i) mix(pixels[i] >> 24);
    }
    return h;
}

}  // namespace

void WindowShadow::Update(HWND main, const uint32_t* pixels, int width, int height, int scale) {
    if (!main || width <= 0 || height <= 0) return;
    const uint64_t hash = Hash(pixels, width, height, scale);
    if (window_ && hash == drawn_) {
        Follow(main);
        return;
    }
    if (!window_) window_.reset(CreateShadowWindow(main));
    if (!window_) return;
    std::vector<uint8_t> alpha;
    if (pixels) {
        alpha.resize(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(pixels[i] >> 24);
    }
    margin_ = ShadowMargin(scale);
    const ShadowMask mask = ShadowFromAlpha(pixels ? alpha.data() : nullptr, width, height, margin_, kShadowStrength);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = mask.width;
    info.bmiHeader.biHeight = -mask.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    unique_gdiobj bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    unique_memory_dc dc(CreateCompatibleDC(nullptr));
    if (!bitmap || !bits || !dc) return;
    // Premultiplied black: only the alpha word is set.
    auto* out = static_cast<uint32_t*>(bits);
    for (size_t i = 0; i < mask.alpha.size(); ++i) out[i] = static_cast<uint32_t>(mask.alpha[i]) << 24;
    SelectedObject selected(dc.get(), bitmap.get());
    RECT r{};
    GetWindowRect(main, &r);
    POINT place{r.left - margin_, r.top - margin_}, origin{0, 0};
    SIZE size{mask.width, mask.height};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (!UpdateLayeredWindow(window_.get(), nullptr, &place, &size, dc.get(), &origin, 0, &blend, ULW_ALPHA)) return;
    drawn_ = hash;
    Follow(main);
}

void WindowShadow::Follow(HWND main) {
    if (!window_) return;
    if (!main || !IsWindowVisible(main) || IsIconic(main) || IsZoomed(main)) {
        ShowWindow(window_.get(), SW_HIDE);
        return;
    }
    RECT r{};
    GetWindowRect(main, &r);
    const bool shown = IsWindowVisible(window_.get()) != FALSE;
    if (!shown) ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
    // Directly below the main window: above whatever the main window is above.
    SetWindowPos(window_.get(), main, r.left - margin_, r.top - margin_, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    // A window just shown may end up on top of the screen whatever its place in the z-order:
    // Wine's X11 driver maps it there some time after the call has returned. For a second after
    // the shadow is shown, the main window checks the order on a timer and raises itself again.
    if (!shown) {
        orderChecks_ = 10;
        SetTimer(main, kOrderTimer, 100, nullptr);
    }
}

bool WindowShadow::CheckOrder(HWND main) {
    if (!window_ || !IsWindowVisible(window_.get()) || orderChecks_ <= 0) return false;
    --orderChecks_;
    bool below = false;
    for (HWND w = GetWindow(window_.get(), GW_HWNDPREV); w && !below; w = GetWindow(w, GW_HWNDPREV)) below = w == main;
    if (!below) {
        SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        Follow(main);
    }
    return orderChecks_ > 0;
}

void WindowShadow::Destroy() {
    window_.reset();
    drawn_ = 0;
}

}  // namespace ravlo::ui
