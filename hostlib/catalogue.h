// Registration of the host functions: the step that the installer's composition adds after the
// script layer's own.
#pragma once

struct lua_State;

namespace ravlo {

// Stores every Lua_* host function as a global of the state, in catalogue order.
void RegisterHostFunctions(lua_State* L);

}  // namespace ravlo
