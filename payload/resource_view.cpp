/*
 * Each lookup step runs only when the previous one gave a non-null result, and the view is left
 * unchanged on any failure.
 */
#include "payload/resource_view.h"

namespace ravlo {

bool ViewOwnResource(const wchar_t* type, const wchar_t* name, ResourceView& view) {
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC info = FindResourceW(module, name, type);
    const HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data == nullptr) return false;
    view.data = static_cast<const unsigned char*>(data);
    view.size = SizeofResource(module, info);
    return true;
}

}  // namespace ravlo
