// The product version in a program's version resource.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ravlo {

// major, minor, build, revision from the root block's dwProductVersionMS/LS of the file's version
// resource; nothing when the file has none or it cannot be read.
std::optional<std::array<uint16_t, 4>> ProductVersion(const std::wstring& file);

}  // namespace ravlo
