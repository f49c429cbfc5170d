// The single place where host functions are registered into a script state, in catalogue order.
#include <lua.hpp>

#include "hostlib/host_functions.h"
#include "script/registration.h"

namespace {

const luaL_Reg kCatalogue[] = {
    {"Lua_Logout", &Lua_Logout},
};

}  // namespace

namespace ravlo {

void RegisterHostFunctions(lua_State* L) {
    for (const luaL_Reg& entry : kCatalogue) {
        lua_pushcfunction(L, entry.func);
        lua_setglobal(L, entry.name);
    }
}

}  // namespace ravlo
