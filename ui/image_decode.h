// Decoding the image files of a skin: PNG, JPEG, GIF and BMP through GDI+ (which must be started:
// ui/gdiplus_session.h), WebP through libwebp, SVG rasterised at the display scale by nanosvg.
#pragma once

#include "ui/bitmap.h"

#include <string>
#include <string_view>

namespace ravlo::ui {

enum class ImageFormat { Unknown, Png, Jpeg, Gif, Bmp, Webp, Svg };

// The format the bytes start with (the file name is not trusted).
ImageFormat SniffFormat(std::string_view bytes);

// Decodes `bytes` into `bitmap`; an SVG is rasterised at `scale` per cent of its own size. False,
// with `error` and an empty bitmap, for a damaged, unknown or oversized image.
bool DecodeImage(std::string_view bytes, int scale, Bitmap& bitmap, std::wstring& error);

// The decoders behind DecodeImage, one per library.
bool DecodeWithGdiplus(std::string_view bytes, Bitmap& bitmap, std::wstring& error);
bool DecodeWebp(std::string_view bytes, Bitmap& bitmap, std::wstring& error);
bool DecodeSvg(std::string_view bytes, int scale, Bitmap& bitmap, std::wstring& error);

}  // namespace ravlo::ui
