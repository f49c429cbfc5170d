// PNG, JPEG, GIF (first frame) and BMP through GDI+, read from memory.
#include "ui/image_decode.h"

#include <objidl.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <cstring>
#include <memory>

#include "ui/gdi_owners.h"

namespace ravlo::ui {

// Returns false with a message in `error` on every failure, and those failures all happen before
// `bitmap` is written, so the caller's bitmap is left as it was.
bool DecodeWithGdiplus(std::string_view bytes, Bitmap& bitmap, std::wstring& error) {
    // The stream takes its own copy of `bytes`, and `unique_com` releases it when the function
    // returns on any path.
    unique_com<IStream> stream(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    if (!stream) {
        error = L"no memory for the image stream";
        return false;
    }
    // FromStream can return an object whose status is not Ok instead of null, so both are checked.
    std::unique_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromStream(stream.get()));
    if (!image || image->GetLastStatus() != Gdiplus::Ok) {
        error = L"the image is damaged (GDI+ cannot decode it)";
        return false;
    }
    const UINT width = image->GetWidth();
    const UINT height = image->GetHeight();
    // The size check comes before LockBits and the resize, so an oversized header never causes a
    // huge allocation.
    if (!ImageSizeAllowed(width, height)) {
        error = L"the image is larger than the library draws (" + std::to_wstring(width) + L"x" +
                std::to_wstring(height) + L")";
        return false;
    }
    Gdiplus::Rect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    Gdiplus::BitmapData data{};
    // GDI+ converts any source format to premultiplied 32-bit ARGB, whose bytes lie as B, G, R, A
    // in memory.
    if (image->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) {
        error = L"the image is damaged (GDI+ cannot read its pixels)";
        return false;
    }
    bitmap.width = static_cast<int>(width);
    bitmap.height = static_cast<int>(height);
    bitmap.pixels.resize(static_cast<size_t>(width) * height);
    // Rows are copied one by one because Stride can be wider than width * 4 or negative; the
    // signed multiply handles both. For width 3 each copy is 12 bytes.
    for (UINT y = 0; y < height; ++y) {
        const auto* row = static_cast<const uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
        std::memcpy(&bitmap.pixels[static_cast<size_t>(y) * width], row, width * 4);
    }
    image->UnlockBits(&data);
    return true;
}

}  // namespace ravlo::ui
