// The soft shadow under a window as plain arithmetic: the window's alpha spread by three box
// blurs (close to a Gaussian) into a margin around it. Testable without a window.
#pragma once

#include <cstdint>
#include <vector>

namespace ravlo::ui {

// How far the shadow reaches beyond the window at 100 per cent, and how dark it is where the
// window's own edge is (0..255): a light, even shadow, the kind the system draws under menus.
constexpr int kShadowReach = 12;
constexpr int kShadowStrength = 110;

// The shadow's margin in pixels at `scale`.
int ShadowMargin(int scale);

struct ShadowMask {
    int width = 0;   // the window's width plus a margin at each side
    int height = 0;
    std::vector<uint8_t> alpha;  // row-major, top row first
};

// `alpha` holds the window's width × height coverage (255 opaque); null means fully opaque. The
// result is (width + 2·margin) × (height + 2·margin): 0 at its outer border, `strength` deep
// inside the window's shape, falling off smoothly across the window's edges.
ShadowMask ShadowFromAlpha(const uint8_t* alpha, int width, int height, int margin, int strength);

}  // namespace ravlo::ui
