// Shared readers for host-function arguments.
#pragma once

#include <string>

struct lua_State;

namespace ravlo {

// Text argument: strings as given, numbers in Lua's text form, anything else (or missing) empty;
// UTF-8 converted to UTF-16.
std::wstring ArgText(lua_State* L, int index);

}  // namespace ravlo
