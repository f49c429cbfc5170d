#include "ui/shadow_shape.h"

#include <algorithm>

#include "ui/dpi.h"

namespace ravlo::ui {
namespace {

// One box blur of radius r along rows (step 1) or columns (step = row length) of `in`; samples
// beyond the edge count as 0, so the shadow fades out inside the margin.
void BoxPass(const std::vector<uint16_t>& in, std::vector<uint16_t>& out, int lines, int length, int lineStep,
             int step, int r) {
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        const size_t base = static_cast<size_t>(line) * lineStep;
        auto at = [&](int i) -> unsigned { return (i < 0 || i >= length) ? 0u : in[base + static_cast<size_t>(i) * step]; };
        unsigned sum = 0;
        for (int i = -r; i <= r; ++i) sum += at(i);
        for (int i = 0; i < length; ++i) {
            out[base + static_cast<size_t>(i) * step] = static_cast<uint16_t>((sum + window / 2) / window);
            sum += at(i + r + 1);
            sum -= at(i - r);
        }
    }
}

}  // namespace

int ShadowMargin(int scale) { return Scaled(kShadowReach, scale); }

ShadowMask ShadowFromAlpha(const uint8_t* alpha, int width, int height, int margin, int strength) {
    ShadowMask mask;
    if (width <= 0 || height <= 0 || margin < 0) return mask;
    mask.width = width + 2 * margin;
    mask.height = height + 2 * margin;
    const size_t count = static_cast<size_t>(mask.width) * mask.height;
    std::vector<uint16_t> a(count, 0), b(count, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            a[static_cast<size_t>(y + margin) * mask.width + x + margin] =
                alpha ? alpha[static_cast<size_t>(y) * width + x] : 255;
        }
    }
    // Three passes of radius margin/3 reach the margin's outer border: nothing is cut off there.
    const int r = margin / 3;
    if (r > 0) {
        for (int pass = 0; pass < 3; ++pass) {
            BoxPass(a, b, mask.height, mask.width, mask.width, 1, r);
            BoxPass(b, a, mask.width, mask.height, 1, mask.width, r);
        }
    }
    strength = std::clamp(strength, 0, 255);
    mask.alpha.resize(count);
    for (size_t i = 0; i < count; ++i) mask.alpha[i] = static_cast<uint8_t>((a[i] * strength + 127) / 255);
    return mask;
}

}  // namespace ravlo::ui
