/*
 * Looks up GetDpiForMonitor at run time in shcore.dll, loaded from the system folder on each call.
 * When that function is missing or fails, the screen's LOGPIXELSX is used, and 96 when that too is
 * unavailable or not positive.
 */
#include "ui/monitor_dpi.h"

#include "common/unique_handle.h"

namespace ravlo::ui {

int MonitorDpi(HWND window) {
    // A window on no monitor falls back to the primary one.
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    unique_hmodule shcore(LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (shcore && monitor) {
        using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
        auto getDpi = reinterpret_cast<GetDpiForMonitorFn>(GetProcAddress(shcore.get(), "GetDpiForMonitor"));
        UINT x = 0, y = 0;
        if (getDpi && SUCCEEDED(getDpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x > 0) return static_cast<int>(x);
    }
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

}  // namespace ravlo::ui
