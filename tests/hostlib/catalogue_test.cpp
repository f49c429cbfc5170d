// The catalogue: host functions are registered as plain C functions, in catalogue order, under
// catalogue names only.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "hostlib/catalogue.h"
#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"

namespace {

// The expected names, in the order registration must follow; the tests below compare against this
// list by position.
const char* const kCatalogue[] = {
    "Lua_UnCompress7z",
    "Lua_RegSvr32",
    "Lua_RegistDll",
    "Lua_RegQuery",
    "Lua_RegAdd",
    "Lua_RegDel",
    "Lua_CreateShortcut",
    "Lua_CreateDirectory",
    "Lua_CopyFile",
    "Lua_MoveFile",
    "Lua_RenameFile",
    "Lua_DeleteFile",
    "Lua_DeleteFileEx",
    "Lua_Exec",
    "Lua_ExplorerExec",
    "Lua_TaskKill",
    "Lua_SCM",
    "Lua_RegVarByCSIDL",
    "Lua_ExtractResource",
    "Lua_GetOSVersion",
    "Lua_Logout",
    "Lua_MsgBox",
    "Lua_DelFileRecursive",
    "Lua_DelFileRecursiveEx",
    "Lua_DeleteFileAfterReboot",
    "Lua_IsWow64",
    "Lua_GetProcessId",
    "Lua_ExitWindows",
    "Lua_GetModuleFileName",
    "Lua_GetCommandLineArgv",
    "Lua_EnablePrivilege",
    "Lua_GetTempFileName",
    "Lua_GetTempPath",
    "Lua_ExpandEnv",
    "Lua_GetImagePathByPid",
    "Lua_GetDriverInstallPath",
    "Lua_KillAllTaskByName",
    "Lua_PathFileExists",
    "Lua_PathYetAnotherMakeUniqueName",
    "Lua_ShellExec",
    "Lua_HttpPost",
    "Lua_RegisterDoriduruvOrivoZuv",
    "Lua_UnregisterDoriduruvOrivoZuv",
};

// __newindex of _G: records the name of every global assignment, then assigns it.
int RecordAssignment(lua_State* L) {
    // On entry the stack holds the table, key and value. The key is appended to the registry list,
    // then lua_rawset stores key and value without calling __newindex again. Only keys absent from
    // _G reach this, so reassigning an existing global goes unrecorded.
    lua_getfield(L, LUA_REGISTRYINDEX, "assigned");
    const size_t count = lua_rawlen(L, -1);
    lua_pushvalue(L, 2);
    lua_rawseti(L, -2, static_cast<int>(count + 1));
    lua_pop(L, 1);
    lua_rawset(L, 1);
    return 0;
}

// The names the host-function step assigns, in the order it assigns them.
std::vector<std::string> RegisteredNames() {
    // The standard libraries are opened before the metatable is set, so their globals are not
    // recorded; only what RegisterHostFunctions assigns lands in the list.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "assigned");
    lua_pushglobaltable(L);
    lua_newtable(L);
    lua_pushcfunction(L, &RecordAssignment);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    // Pops the global table; its new metatable stays attached.
    lua_pop(L, 1);

    ravlo::RegisterHostFunctions(L);

    std::vector<std::string> names;
    lua_getfield(L, LUA_REGISTRYINDEX, "assigned");
    for (int i = 1; i <= static_cast<int>(lua_rawlen(L, -1)); ++i) {
        lua_rawgeti(L, -1, i);
        names.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    return names;
}

// Position in kCatalogue, or -1 for a name not in it.
int CatalogueIndex(const std::string& name) {
    const auto found = std::find(std::begin(kCatalogue), std::end(kCatalogue), name);
    return found == std::end(kCatalogue) ? -1 : static_cast<int>(found - std::begin(kCatalogue));
}

TEST(Catalogue, HasFortyThreeDistinctNames) {
    EXPECT_EQ(std::size(kCatalogue), 43u);
    // The set drops duplicates, so equal sizes prove all 43 names distinct.
    EXPECT_EQ(std::set<std::string>(std::begin(kCatalogue), std::end(kCatalogue)).size(), 43u);
}

TEST(Catalogue, NamesAreRegisteredInCatalogueOrder) {
    const std::vector<std::string> names = RegisteredNames();
    ASSERT_FALSE(names.empty());
    // previous holds the highest index seen so far, so a name that is out of order or repeated has
    // an index not above it.
    int previous = -1;
    for (const std::string& name : names) {
        const int index = CatalogueIndex(name);
        EXPECT_GE(index, 0) << name << " is not a catalogue name";
        EXPECT_GT(index, previous) << name << " is registered out of order (or twice)";
        previous = std::max(previous, index);
    }
    // Every catalogue name is there, so with the order above the lists are the same.
    EXPECT_EQ(names.size(), std::size(kCatalogue));
    for (const char* name : kCatalogue)
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is not registered";
}

// Looks up each recorded name in a TestEngine's state. lua_getupvalue returns NULL when the
// function has no first upvalue, and the stack is cleared before the next name.
TEST(Catalogue, EveryRegisteredNameIsACFunctionWithoutUpvalues) {
    ravlo::test::TestEngine engine;
    lua_State* L = engine.State();
    for (const std::string& name : RegisteredNames()) {
        SCOPED_TRACE(name);
        lua_getglobal(L, name.c_str());
        EXPECT_TRUE(lua_iscfunction(L, -1));
        EXPECT_EQ(lua_getupvalue(L, -1, 1), nullptr);
        lua_settop(L, 0);
    }
}

}  // namespace
