// The bytes of a resource of the executable where the loader mapped them, without a copy.
#pragma once

#include <windows.h>

#include <cstddef>

namespace ravlo {

struct ResourceView {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// Finds, loads and locks resource `type`/`name` of the executable. False when any step fails.
// The view stays valid for the life of the process and must not be written.
bool ViewOwnResource(const wchar_t* type, const wchar_t* name, ResourceView& view);

}  // namespace ravlo
