// Win32 path helpers shared by every layer.
#pragma once

#include <string>

namespace ravlo {

// Expands %NAME% references with the process environment. The platform's 260-unit buffer is only
// the first try: a longer expansion gets a buffer of the size it needs, so nothing is cut and no
// unfilled buffer is ever read. An expansion that fails or comes out empty gives the empty string.
std::wstring ExpandEnvironment(const std::wstring& text);

}  // namespace ravlo
