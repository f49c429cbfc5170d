// A decoded image: 32-bit pixels, premultiplied alpha, B G R A in memory, rows top to bottom.
#pragma once

#include <cstdint>
#include <vector>

namespace ravlo::ui {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB words, premultiplied

    bool Empty() const { return width <= 0 || height <= 0; }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The most pixels one image may have once decoded (or rasterised): 64 MiB of pixels, so that a
// few large images and a hostile one still fit a 32-bit process.
constexpr long long kMaxImagePixels = 16ll << 20;
constexpr int kMaxImageSide = 16384;

inline bool ImageSizeAllowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// A straight-alpha colour premultiplied: each colour channel times alpha / 255, rounded.
inline uint32_t Premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    auto mul = [a](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
    return (static_cast<uint32_t>(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

}  // namespace ravlo::ui
