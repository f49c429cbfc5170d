// SVG rasterised by nanosvg at the display scale: one file serves every scale step.
#include "ui/image_decode.h"

#include <cmath>
#include <memory>
#include <string>

extern "C" {
#include <nanosvg.h>
#include <nanosvgrast.h>
}

namespace ravlo::ui {
namespace {

// Deleters that let unique_ptr free the parsed image and the rasteriser with nanosvg's own
// functions.
struct SvgImageDelete {
    void operator()(NSVGimage* p) const { nsvgDelete(p); }
};
struct SvgRasterizerDelete {
    void operator()(NSVGrasterizer* p) const { nsvgDeleteRasterizer(p); }
};

}  // namespace

bool DecodeSvg(std::string_view bytes, int scale, Bitmap& bitmap, std::wstring& error) {
    std::string text(bytes);  // the parser writes into its input and needs it terminated
    // Units "px" at 96 DPI make the parsed width and height 100 per cent pixels.
    std::unique_ptr<NSVGimage, SvgImageDelete> image(nsvgParse(text.data(), "px", 96.0f));
    // Negated comparisons also reject NaN sizes.
    if (!image || !(image->width > 0) || !(image->height > 0)) {
        error = L"the SVG image is damaged (no size can be read from it)";
        return false;
    }
    const float factor = static_cast<float>(scale) / 100.0f;
    // Subtracting 0.01 stops a float error from adding a pixel to a whole size. A width of 24 at
    // 125 gives 30 even if the product is 30.0001; 24.5 at 150 gives 36.75, which rounds up to 37.
    const double w = std::ceil(static_cast<double>(image->width) * factor - 0.01);
    const double h = std::ceil(static_cast<double>(image->height) * factor - 0.01);
    // Rejects a size under one pixel or over the limit before any pixel memory is allocated.
    if (!(w >= 1 && h >= 1) || !ImageSizeAllowed(static_cast<long long>(w), static_cast<long long>(h))) {
        error = L"the SVG image is larger than the library draws";
        return false;
    }
    std::unique_ptr<NSVGrasterizer, SvgRasterizerDelete> rasterizer(nsvgCreateRasterizer());
    if (!rasterizer) {
        error = L"no memory for the SVG rasteriser";
        return false;
    }
    bitmap.width = static_cast<int>(w);
    bitmap.height = static_cast<int>(h);
    // Zero-filled, so every byte starts transparent black.
    std::vector<unsigned char> rgba(static_cast<size_t>(bitmap.width) * bitmap.height * 4, 0);
    // The rasteriser applies `factor` itself, so the whole picture fills the scaled size.
    nsvgRasterize(rasterizer.get(), image.get(), 0, 0, factor, rgba.data(), bitmap.width, bitmap.height,
                  bitmap.width * 4);
    bitmap.pixels.resize(static_cast<size_t>(bitmap.width) * bitmap.height);
    // Each RGBA quadruple becomes one pixel word through Premultiply.
    for (size_t i = 0; i < bitmap.pixels.size(); ++i) {
        const unsigned char* p = &rgba[i * 4];
        bitmap.pixels[i] = Premultiply(p[0], p[1], p[2], p[3]);
    }
    return true;
}

}  // namespace ravlo::ui
