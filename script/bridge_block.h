// Reading text out of a value's block without ever looking past its end: native code may fill a
// block up to its last unit and leave no terminator.
#pragma once

#include <cstddef>
#include <string>

namespace ravlo {

// Units before the first zero among the first `room` units at `data`; `room` when there is none.
template <typename Unit>
size_t BoundedLength(const Unit* data, size_t room) {
    size_t length = 0;
    while (length < room && data[length] != Unit(0)) ++length;
    return length;
}

// The zero-terminated text at `data`, cut at `room` units when no terminator comes first.
template <typename Unit>
std::basic_string<Unit> BoundedText(const Unit* data, size_t room) {
    if (data == nullptr) return {};
    return std::basic_string<Unit>(data, BoundedLength(data, room));
}

}  // namespace ravlo
