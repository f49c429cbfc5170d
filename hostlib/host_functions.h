// The Lua_* host functions, grouped by the file that implements them.
#pragma once

struct lua_State;

// system_queries.cpp
int Lua_Logout(lua_State* L);
