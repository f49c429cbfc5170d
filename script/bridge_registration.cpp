// Registration of the bridge types: each is required like a standard library, so its class table
// becomes a global and an entry of package.loaded, and its metatable is kept in the registry.
#include <lua.hpp>

#include "script/bridge_types.h"
#include "script/registration.h"

namespace ravlo {

void RegisterBridgeTypes(lua_State* L) {
    static const luaL_Reg kTypes[] = {
        {"AString", &OpenAString},
        {"WString", &OpenWString},
        {"RawBuffer", &OpenRawBuffer},
        {"DllManager", &OpenDllManager},
    };
    for (const luaL_Reg& type : kTypes) {
        luaL_requiref(L, type.name, type.func, 1);
        lua_pop(L, 1);
    }
}

}  // namespace ravlo
