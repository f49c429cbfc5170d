/*
 * Decodes each skin image once per normalised path and scale. On a miss it asks ChooseImageFile
 * which entry to read, reads that entry from the package and decodes it at the scale.
 */
#include "ui/image_cache.h"

#include "ui/image_decode.h"
#include "ui/image_attribute.h"

namespace ravlo::ui {

const LoadedImage* ImageCache::Get(std::wstring_view file, int scale) {
    auto key = std::make_pair(NormalizeEntryPath(file), scale);
    auto found = images_.find(key);
    if (found != images_.end()) return found->second.get();
    std::unique_ptr<LoadedImage> loaded;
    std::wstring error;
    if (!package_) {
        error = L"no skin package";
    } else {
        ImageChoice choice =
            ChooseImageFile(file, scale, [this](std::wstring_view p) { return package_->Contains(p); });
        std::string bytes;
        if (package_->Read(choice.path, bytes, error)) {
            auto image = std::make_unique<LoadedImage>(LoadedImage{choice.path, choice.drawnAtScale, Bitmap{}});
            if (DecodeImage(bytes, scale, image->bitmap, error)) {
                loaded = std::move(image);
            } else {
                error = choice.path + L": " + error;
            }
        }
    }
    // A failure is stored as a null entry, so later lookups return null without retrying and each
    // error is listed once.
    if (!loaded) errors_.push_back(error);
    return images_.emplace(key, std::move(loaded)).first->second.get();
}

}  // namespace ravlo::ui
