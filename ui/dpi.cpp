/*
 * Implements the scale arithmetic declared in dpi.h: DPI values are snapped to the steps, steps
 * turned into per cent, and lengths multiplied with rounding in 64-bit arithmetic so large values
 * cannot overflow the product.
 */
#include "ui/dpi.h"

namespace ravlo::ui {

int SnapDpi(int dpi) {
    if (dpi < 96) return dpi;
    if (dpi < 120) return 96;
    if (dpi < 144) return 120;
    if (dpi < 168) return 144;
    if (dpi < 192) return 168;
    return 192;
}

int ScaleForDpi(int dpi) {
    int snapped = SnapDpi(dpi);
    if (snapped < kBaseDpi) return 100;
    // For example 144 gives 144 * 100 / 96 = 150, and 168 gives 175.
    return snapped * 100 / kBaseDpi;
}

int SnapScale(int percent) {
    int chosen = kScaleSteps[0];
    for (int step : kScaleSteps) {
        if (step <= percent) chosen = step;
    }
    return chosen;
}

int Scaled(int value, int scale) {
    long long product = static_cast<long long>(value) * scale;
    // Half away from zero: 3 at 150 is 4.5 and becomes 5 ((450 + 50) / 100); -3 becomes -5 through
    // the mirrored branch.
    return static_cast<int>(product >= 0 ? (product + 50) / 100 : -((-product + 50) / 100));
}

Rect Scaled(const Rect& r, int scale) {
    return Rect{Scaled(r.left, scale), Scaled(r.top, scale), Scaled(r.right, scale), Scaled(r.bottom, scale)};
}

Size Scaled(const Size& s, int scale) { return Size{Scaled(s.cx, scale), Scaled(s.cy, scale)}; }

int ScaledFontSize(int pixels, int scale) {
    int size = Scaled(pixels, scale);
    // A size that rounds to 0, such as 1 pixel at a scale under 50, is raised to 1 so the text
    // stays visible.
    return (pixels > 0 && size < 1) ? 1 : size;
}

}  // namespace ravlo::ui
