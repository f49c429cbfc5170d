// The single place where host functions are registered into a script state, in catalogue order.
// A function joins the table only once it exists; the order of the table is the catalogue's.
#include <lua.hpp>

#include "hostlib/host_functions.h"
#include "script/registration.h"

namespace {

const luaL_Reg kCatalogue[] = {
    {"Lua_UnCompress7z", &Lua_UnCompress7z},
    {"Lua_RegQuery", &Lua_RegQuery},
    {"Lua_RegAdd", &Lua_RegAdd},
    {"Lua_RegDel", &Lua_RegDel},
    {"Lua_CreateDirectory", &Lua_CreateDirectory},
    {"Lua_CopyFile", &Lua_CopyFile},
    {"Lua_MoveFile", &Lua_MoveFile},
    {"Lua_RenameFile", &Lua_RenameFile},
    {"Lua_DeleteFile", &Lua_DeleteFile},
    {"Lua_DeleteFileEx", &Lua_DeleteFileEx},
    {"Lua_RegVarByCSIDL", &Lua_RegVarByCSIDL},
    {"Lua_ExtractResource", &Lua_ExtractResource},
    {"Lua_GetOSVersion", &Lua_GetOSVersion},
    {"Lua_Logout", &Lua_Logout},
    {"Lua_MsgBox", &Lua_MsgBox},
    {"Lua_DelFileRecursive", &Lua_DelFileRecursive},
    {"Lua_DelFileRecursiveEx", &Lua_DelFileRecursiveEx},
    {"Lua_DeleteFileAfterReboot", &Lua_DeleteFileAfterReboot},
    {"Lua_IsWow64", &Lua_IsWow64},
    {"Lua_GetModuleFileName", &Lua_GetModuleFileName},
    {"Lua_GetCommandLineArgv", &Lua_GetCommandLineArgv},
    {"Lua_GetTempFileName", &Lua_GetTempFileName},
    {"Lua_GetTempPath", &Lua_GetTempPath},
    {"Lua_ExpandEnv", &Lua_ExpandEnv},
    {"Lua_GetDriverInstallPath", &Lua_GetDriverInstallPath},
    {"Lua_PathFileExists", &Lua_PathFileExists},
    {"Lua_PathYetAnotherMakeUniqueName", &Lua_PathYetAnotherMakeUniqueName},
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
