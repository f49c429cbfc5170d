// The steps that fill a new script state, in order. Each group of types or host functions adds
// its one step to the list in script_engine.cpp.
#pragma once

struct lua_State;

namespace ravlo {

void OpenStandardLibraries(lua_State* L);
void RegisterBridgeTypes(lua_State* L);  // AString, WString, RawBuffer, DllManager
void RegisterGLibTab(lua_State* L);
void RegisterHostFunctions(lua_State* L);

}  // namespace ravlo
