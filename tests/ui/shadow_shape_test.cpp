// The soft shadow's arithmetic: where it reaches, how it fades, and that it follows the window's
// shape (its alpha), not merely its rectangle.
#include "ui/shadow_shape.h"

#include <gtest/gtest.h>

#include <vector>

namespace ravlo::ui {
namespace {

int At(const ShadowMask& m, int x, int y) { return m.alpha[static_cast<size_t>(y) * m.width + x]; }

TEST(ShadowShape, AnOpaqueWindowFadesOutAcrossTheMarginOnEverySide) {
    const int w = 40, h = 30, margin = 12;
    ShadowMask m = ShadowFromAlpha(nullptr, w, h, margin, 110);
    ASSERT_EQ(m.width, w + 2 * margin);
    ASSERT_EQ(m.height, h + 2 * margin);
    const int cx = m.width / 2, cy = m.height / 2;
    EXPECT_EQ(At(m, cx, cy), 110);  // deep inside: full strength
    // Outward from each edge the shadow only gets lighter, and it is gone at the outer border.
    for (int d = 0; d < margin; ++d) {
        EXPECT_GE(At(m, margin - d, cy), At(m, margin - d - 1, cy)) << "left " << d;
        EXPECT_GE(At(m, margin + w - 1 + d, cy), At(m, margin + w + d, cy)) << "right " << d;
        EXPECT_GE(At(m, cx, margin - d), At(m, cx, margin - d - 1)) << "top " << d;
        EXPECT_GE(At(m, cx, margin + h - 1 + d), At(m, cx, margin + h + d)) << "bottom " << d;
    }
    EXPECT_EQ(At(m, 0, cy), 0);
    EXPECT_EQ(At(m, m.width - 1, cy), 0);
    EXPECT_EQ(At(m, cx, 0), 0);
    EXPECT_EQ(At(m, cx, m.height - 1), 0);
    // Soft, not a hard band: just outside the edge it is visible but lighter than inside, and
    // it has several steps on the way out.
    const int outside = At(m, margin - 2, cy);
    EXPECT_GT(outside, 10);
    EXPECT_LT(outside, 110);
    std::vector<int> steps;
    for (int x = 0; x <= margin; ++x) {
        if (steps.empty() || steps.back() != At(m, x, cy)) steps.push_back(At(m, x, cy));
    }
    EXPECT_GE(steps.size(), 6u);
    // The sides mirror each other; a corner is lighter than the middle of an edge.
    EXPECT_EQ(At(m, margin - 3, cy), At(m, margin + w + 2, cy));
    EXPECT_EQ(At(m, cx, margin - 3), At(m, cx, margin + h + 2));
    EXPECT_LT(At(m, margin - 3, margin - 3), At(m, margin - 3, cy));
}

TEST(ShadowShape, FollowsTheWindowsAlphaNotItsRectangle) {
    // A window whose left half is transparent casts its shadow from the right half only.
    const int w = 40, h = 20, margin = 9;
    std::vector<uint8_t> alpha(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = w / 2; x < w; ++x) alpha[static_cast<size_t>(y) * w + x] = 255;
    }
    ShadowMask m = ShadowFromAlpha(alpha.data(), w, h, margin, 200);
    const int cy = m.height / 2;
    EXPECT_EQ(At(m, margin + 2, cy), 0);                // far from the opaque half
    EXPECT_EQ(At(m, margin + w - 10, cy), 200);         // under the opaque half
    EXPECT_GT(At(m, margin + w / 2 - 2, cy), 0);        // fading in across its edge
    std::vector<uint8_t> clear(static_cast<size_t>(w) * h, 0);
    ShadowMask none = ShadowFromAlpha(clear.data(), w, h, margin, 200);
    for (uint8_t a : none.alpha) ASSERT_EQ(a, 0);
}

TEST(ShadowShape, MarginFollowsTheScaleAndOddSizesAreRefused) {
    EXPECT_EQ(ShadowMargin(100), kShadowReach);
    EXPECT_EQ(ShadowMargin(200), 2 * kShadowReach);
    EXPECT_EQ(ShadowMargin(150), 18);
    EXPECT_TRUE(ShadowFromAlpha(nullptr, 0, 10, 4, 100).alpha.empty());
    EXPECT_TRUE(ShadowFromAlpha(nullptr, 10, 10, -1, 100).alpha.empty());
}

}  // namespace
}  // namespace ravlo::ui
