/*
 * Picks a decoder from a file's first bytes rather than from its name, then hands the bytes to
 * GDI+, libwebp or nanosvg. SniffFormat tests the binary signatures first and the text test for
 * SVG last. DecodeImage leaves the bitmap empty on every failure.
 */
#include "ui/image_decode.h"

#include <cstring>

namespace ravlo::ui {
namespace {

bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// An SVG is text whose first element (after a byte order mark, blanks, an XML declaration,
// comments or a doctype) is <svg, found within the first 4 KB.
bool LooksLikeSvg(std::string_view bytes) {
    std::string_view head = bytes.substr(0, 4096);
    if (StartsWith(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
    size_t first = head.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || head[first] != '<') return false;
    // Only the first non-blank character must be '<'. After that, <svg may appear anywhere in the
    // first 4096 bytes, so "<?xml version='1.0'?><svg" passes and "svg <svg" does not.
    return head.find("<svg") != std::string_view::npos;
}

}  // namespace

ImageFormat SniffFormat(std::string_view bytes) {
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
    if (StartsWith(bytes, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
    if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return ImageFormat::Gif;
    // A BMP also needs more than 14 bytes, so "BM" followed by only a few bytes is Unknown.
    if (StartsWith(bytes, "BM") && bytes.size() > 14) return ImageFormat::Bmp;
    if (StartsWith(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") return ImageFormat::Webp;
    if (LooksLikeSvg(bytes)) return ImageFormat::Svg;
    return ImageFormat::Unknown;
}

bool DecodeImage(std::string_view bytes, int scale, Bitmap& bitmap, std::wstring& error) {
    // The bitmap is reset before decoding so a decoder never starts from a previous image, and
    // reset again on failure so a half-filled bitmap is never returned.
    bitmap = Bitmap{};
    bool ok = false;
    switch (SniffFormat(bytes)) {
        case ImageFormat::Png:
        case ImageFormat::Jpeg:
        case ImageFormat::Gif:
        case ImageFormat::Bmp:
            ok = DecodeWithGdiplus(bytes, bitmap, error);
            break;
        case ImageFormat::Webp:
            ok = DecodeWebp(bytes, bitmap, error);
            break;
        case ImageFormat::Svg:
            ok = DecodeSvg(bytes, scale, bitmap, error);
            break;
        case ImageFormat::Unknown:
            error = L"not an image in a format the library reads (PNG, JPEG, GIF, BMP, WebP, SVG)";
            break;
    }
    if (!ok) bitmap = Bitmap{};
    return ok;
}

}  // namespace ravlo::ui
