// The steps that fill a new script state. The engine runs the steps its creator hands it, in
// order; the script layer offers its own (libraries and bridge types) here, and the layers above
// add theirs (the host functions) where the engine is composed.
#pragma once

#include <vector>

struct lua_State;

namespace ravlo {

using RegistrationStep = void (*)(lua_State*);
using Registration = std::vector<RegistrationStep>;

void OpenStandardLibraries(lua_State* L);
void RegisterBridgeTypes(lua_State* L);  // AString, WString, RawBuffer, DllManager
void RegisterGLibTab(lua_State* L);

// The script layer's own steps, in the order later steps rely on: standard libraries, bridge
// types, GLibTab.
Registration ScriptCoreRegistration();

}  // namespace ravlo
