// The payload's host function: unpacks the installer's 7z payload (or a 7z file) into a folder.
#pragma once

struct lua_State;

int Lua_UnCompress7z(lua_State* L);
