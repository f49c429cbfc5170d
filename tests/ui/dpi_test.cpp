// DPI steps and the scaling of lengths, rectangles and fonts.
#include "ui/dpi.h"

#include <gtest/gtest.h>

namespace ravlo::ui {
namespace {

// A dpi of 96 or more snaps down to the nearest of 96, 120, 144, 168 and 192, capped at 192. Lower
// values are returned unchanged. The scale goes from 100 to 200 in steps of 25, and a dpi of 0
// yields 100.
TEST(SnapDpi, StepsAndBoundaries) {
    struct Case {
        int dpi, snapped, scale;
    } cases[] = {
        {72, 72, 100},   {95, 95, 100},   {96, 96, 100},   {119, 96, 100},  {120, 120, 125},
        {143, 120, 125}, {144, 144, 150}, {167, 144, 150}, {168, 168, 175}, {191, 168, 175},
        {192, 192, 200}, {288, 192, 200}, {0, 0, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapDpi(c.dpi), c.snapped) << c.dpi;
        EXPECT_EQ(ScaleForDpi(c.dpi), c.scale) << c.dpi;
    }
}

// Clamped into 100..200 and then moved down to a multiple of 25.
TEST(SnapScale, NearestStepNotAbove) {
    struct Case {
        int in, out;
    } cases[] = {{50, 100}, {100, 100}, {124, 100}, {125, 125}, {149, 125}, {150, 150}, {199, 175}, {200, 200}, {300, 200}};
    for (const Case& c : cases) EXPECT_EQ(SnapScale(c.in), c.out) << c.in;
}

// Each value is scaled as value * scale / 100, with halves rounded away from zero: 66 * 175 / 100
// = 115.5 becomes 116, and -17.5 becomes -18. Rects and sizes are scaled member by member.
TEST(Scaled, RoundsHalfAwayFromZero) {
    struct Case {
        int value, scale, out;
    } cases[] = {
        {600, 125, 750}, {460, 125, 575}, {600, 150, 900}, {460, 175, 805}, {14, 125, 18},  // 17.5 -> 18
        {1, 150, 2},     {1, 125, 1},     {15, 125, 19},   {-14, 125, -18}, {0, 200, 0},    {66, 175, 116},
    };
    for (const Case& c : cases) EXPECT_EQ(Scaled(c.value, c.scale), c.out) << c.value << "@" << c.scale;
    EXPECT_EQ(Scaled(Rect{0, 1, 14, 15}, 125), (Rect{0, 1, 18, 19}));
    EXPECT_EQ(Scaled(Size{600, 460}, 200), (Size{1200, 920}));
}

// Uses the same rounding, so 22 px at 175% gives 38.5, which becomes 39.
TEST(ScaledFontSize, Table) {
    struct Case {
        int px, scale, out;
    } cases[] = {{12, 100, 12}, {12, 125, 15}, {14, 150, 21}, {22, 175, 39}, {26, 200, 52}, {1, 100, 1}, {0, 150, 0}};
    for (const Case& c : cases) EXPECT_EQ(ScaledFontSize(c.px, c.scale), c.out) << c.px << "@" << c.scale;
}

}  // namespace
}  // namespace ravlo::ui
