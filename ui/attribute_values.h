// Readers of the markup's attribute values: numbers, lists of numbers, colours and flags.
// Each returns nothing for a value it cannot read whole, so the markup reader can report it.
#pragma once

#include "ui/geometry.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ravlo::ui {

// A colour as 0xAARRGGBB.
using Argb = uint32_t;

// A decimal integer, optionally signed, surrounded by blanks at most.
std::optional<int> ParseInt(std::wstring_view text);

// Comma-separated decimal integers ("1, 2,3"); exactly `count` of them.
std::optional<std::vector<int>> ParseIntList(std::wstring_view text, size_t count);

std::optional<Rect> ParseRect(std::wstring_view text);  // "left,top,right,bottom"
std::optional<Size> ParseSize(std::wstring_view text);  // "cx,cy"

// "#AARRGGBB", "#RRGGBB" (opaque) or "0xAARRGGBB".
std::optional<Argb> ParseColor(std::wstring_view text);

// "true"/"false" (any case), "1"/"0".
std::optional<bool> ParseBool(std::wstring_view text);

// The text without blanks at both ends.
std::wstring_view Trim(std::wstring_view text);

// Case-insensitive comparison of ASCII names (attribute and element names).
bool NameEquals(std::wstring_view a, std::wstring_view b);

}  // namespace ravlo::ui
