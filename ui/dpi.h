// Display scale: monitor DPI snapped to the steps the skin has images for, and the arithmetic that
// turns 100 per cent pixels into pixels at a step.
#pragma once

#include "ui/geometry.h"

namespace ravlo::ui {

constexpr int kBaseDpi = 96;
constexpr int kScaleSteps[] = {100, 125, 150, 175, 200};

// A monitor's DPI snapped down to a step: below 96 unchanged; 96-119 -> 96, 120-143 -> 120,
// 144-167 -> 144, 168-191 -> 168, 192 and above -> 192.
int SnapDpi(int dpi);

// The scale step in per cent for a DPI (snapped first). A DPI below 96 gives 100: the skin has
// nothing smaller than its 100 per cent images, and smaller text would be unreadable.
int ScaleForDpi(int dpi);

// A scale given by a user (command line, setting) made a step: the nearest step not above it,
// 100 for anything smaller.
int SnapScale(int percent);

// A length at 100 per cent in pixels at `scale` per cent, rounded half away from zero.
int Scaled(int value, int scale);
Rect Scaled(const Rect& r, int scale);
Size Scaled(const Size& s, int scale);

// A font's pixel height at 100 per cent at `scale`, never below 1 for a positive size.
int ScaledFontSize(int pixels, int scale);

}  // namespace ravlo::ui
