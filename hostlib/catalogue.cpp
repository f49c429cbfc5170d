// The single place where host functions are registered into a script state, in catalogue order.
// A function joins the table only once it exists; the order of the table is the catalogue's.
// Each is registered behind the exception barrier with the result it gives when it fails.
#include "hostlib/catalogue.h"

#include <lua.hpp>

#include "hostlib/host_functions.h"
#include "payload/uncompress7z.h"
#include "script/exception_barrier.h"

#define HOST(name, failure) \
    { #name, &::ravlo::HostBarrier<&name, ::ravlo::HostFailure::failure> }

namespace {

const luaL_Reg kCatalogue[] = {
    HOST(Lua_UnCompress7z, False),
    HOST(Lua_RegSvr32, False),
    HOST(Lua_RegistDll, False),
    HOST(Lua_RegQuery, Nil),
    HOST(Lua_RegAdd, False),
    HOST(Lua_RegDel, False),
    HOST(Lua_CreateShortcut, False),
    HOST(Lua_CreateDirectory, False),
    HOST(Lua_CopyFile, False),
    HOST(Lua_MoveFile, False),
    HOST(Lua_RenameFile, False),
    HOST(Lua_DeleteFile, False),
    HOST(Lua_DeleteFileEx, False),
    HOST(Lua_Exec, False),
    HOST(Lua_ExplorerExec, False),
    HOST(Lua_TaskKill, False),
    HOST(Lua_SCM, False),
    HOST(Lua_RegVarByCSIDL, False),
    HOST(Lua_ExtractResource, False),
    HOST(Lua_GetOSVersion, Zero),
    HOST(Lua_Logout, Nothing),
    HOST(Lua_MsgBox, Zero),
    HOST(Lua_DelFileRecursive, Nothing),
    HOST(Lua_DelFileRecursiveEx, Nothing),
    HOST(Lua_DeleteFileAfterReboot, False),
    HOST(Lua_IsWow64, False),
    HOST(Lua_GetProcessId, MinusOne),
    HOST(Lua_ExitWindows, False),
    HOST(Lua_GetModuleFileName, EmptyText),
    HOST(Lua_GetCommandLineArgv, Nothing),
    HOST(Lua_EnablePrivilege, False),
    HOST(Lua_GetTempFileName, Nil),
    HOST(Lua_GetTempPath, EmptyText),
    HOST(Lua_ExpandEnv, EmptyText),
    HOST(Lua_GetImagePathByPid, Nothing),
    HOST(Lua_GetDriverInstallPath, EmptyText),
    HOST(Lua_KillAllTaskByName, False),
    HOST(Lua_PathFileExists, False),
    HOST(Lua_PathYetAnotherMakeUniqueName, EmptyText),
    HOST(Lua_ShellExec, False),
    HOST(Lua_HttpPost, False),
    HOST(Lua_RegisterDoriduruvOrivoZuv, False),
    HOST(Lua_UnregisterDoriduruvOrivoZuv, False),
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
