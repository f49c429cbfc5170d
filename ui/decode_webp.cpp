// WebP (lossy, lossless, with alpha) through libwebp's decoder, straight into premultiplied BGRA.
#include "ui/image_decode.h"

#include <webp/decode.h>

namespace ravlo::ui {

bool DecodeWebp(std::string_view bytes, Bitmap& bitmap, std::wstring& error) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    WebPDecoderConfig config;
    // Only the header is read here, so the size is known and checked before pixel memory is
    // allocated.
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK) {
        error = L"the WebP image is damaged (no readable header)";
        return false;
    }
    if (!ImageSizeAllowed(config.input.width, config.input.height)) {
        error = L"the image is larger than the library draws (" + std::to_wstring(config.input.width) + L"x" +
                std::to_wstring(config.input.height) + L")";
        return false;
    }
    bitmap.width = config.input.width;
    bitmap.height = config.input.height;
    bitmap.pixels.assign(static_cast<size_t>(bitmap.width) * bitmap.height, 0);
    config.output.colorspace = MODE_bgrA;  // premultiplied B, G, R, A bytes: our pixel words
    // The decoder writes directly into `bitmap.pixels`. The size given is in bytes (pixels times
    // 4), and the stride is one row of 4-byte pixels.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(bitmap.pixels.data());
    config.output.u.RGBA.stride = bitmap.width * 4;
    config.output.u.RGBA.size = bitmap.pixels.size() * 4;
    VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);  // external memory: frees nothing of ours
    if (status != VP8_STATUS_OK) {
        // Clears the partly decoded image so a failure never leaves half a picture in the caller's
        // bitmap.
        bitmap = Bitmap{};
        error = L"the WebP image is damaged (decoder status " + std::to_wstring(static_cast<int>(status)) + L")";
        return false;
    }
    return true;
}

}  // namespace ravlo::ui
