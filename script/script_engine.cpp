/*
 * Builds and drives the installer's single Lua state. The constructor runs the registration steps
 * in order and then replaces os.exit, and every public operation takes the engine's recursive lock
 * before touching the state. Scripts come from executable resources or buffers and run through
 * CallProtected, which slips ReportScriptError under the called function as message handler.
 * Globals are read and written by pushing and popping, so each operation leaves the stack height
 * as it found it.
 */
#include "script/script_engine.h"

#include <lua.hpp>

#include <cstdlib>
#include <new>
#include <utility>

#include "common/text.h"
#include "common/unique_handle.h"
#include "log/trace.h"
#include "script/lua_text.h"

namespace {

ravlo::Registration& InstanceRegistration() {
    // Holds the steps stored by SetInstanceRegistration; only the value present when GetInstance
    // first runs is used, so a later SetInstanceRegistration no longer reaches the built engine.
    static ravlo::Registration steps;
    return steps;
}

}  // namespace

namespace ravlo {

void OpenStandardLibraries(lua_State* L) { luaL_openlibs(L); }

Registration ScriptCoreRegistration() { return {&OpenStandardLibraries, &RegisterBridgeTypes, &RegisterGLibTab}; }

}  // namespace ravlo

void VellScriptEngine::SetInstanceRegistration(ravlo::Registration steps) { InstanceRegistration() = std::move(steps); }

VellScriptEngine& VellScriptEngine::GetInstance() {
    // Built on the first call only; an empty registration gives a bare state without even the
    // standard libraries.
    static VellScriptEngine engine(InstanceRegistration());
    return engine;
}

VellScriptEngine::VellScriptEngine(const ravlo::Registration& steps) : L_(luaL_newstate()) {
    if (L_ == nullptr) throw std::bad_alloc();
    for (ravlo::RegistrationStep step : steps) step(L_);
    // Runs after every step, so this os.exit replaces whatever a step put there, and it is skipped
    // when no step created an os table.
    RouteExitThroughOwner();
}

VellScriptEngine::~VellScriptEngine() { CloseState(); }

void VellScriptEngine::CloseState() {
    if (L_ != nullptr) lua_close(L_);
    // Cleared so a second call, from the destructor after os.exit already closed the state, does
    // nothing.
    L_ = nullptr;
}

namespace {

// os.exit as the standard library has it, except that closing the state first goes through the
// engine (upvalue 1): the engine then knows the state is gone and does not close it a second time
// when the process ends.
int ExitThroughOwner(lua_State* L) {
    // A boolean true gives EXIT_SUCCESS and false EXIT_FAILURE, a number is used as the code, and
    // nil or absent gives EXIT_SUCCESS; e.g. os.exit(3, true) closes the state and exits with 3.
    const int status = lua_isboolean(L, 1) ? (lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE)
                                           : static_cast<int>(luaL_optinteger(L, 1, EXIT_SUCCESS));
    if (lua_toboolean(L, 2)) {
        // Upvalue 1 is the engine pointer pushed as light userdata by RouteExitThroughOwner, so
        // CloseState nulls L_ before the destructor runs.
        static_cast<VellScriptEngine*>(lua_touserdata(L, lua_upvalueindex(1)))->CloseState();
    }
    std::exit(status);
}

}  // namespace

void VellScriptEngine::RouteExitThroughOwner() {
    lua_getglobal(L_, "os");
    if (lua_istable(L_, -1)) {
        lua_pushlightuserdata(L_, this);
        lua_pushcclosure(L_, &ExitThroughOwner, 1);
        lua_setfield(L_, -2, "exit");
    }
    lua_pop(L_, 1);
}

bool VellScriptEngine::DoResLua(const wchar_t* type, const wchar_t* name) {
    const Lock lock = LockState();
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC info = FindResourceW(module, name, type);
    // A resource that is not found skips LoadResource and takes the same failure path as a failed
    // load.
    ravlo::unique_resource loaded(info ? LoadResource(module, info) : nullptr);
    if (!loaded) {
        QEL_TRACE(L"LoadResource failed. Type : %s ID : %s\r\n", type, name);
        QEL_TRACE_LASTERROR(L"");
        return false;
    }
    const void* data = LockResource(loaded.get());
    if (data == nullptr) {
        QEL_TRACE_LASTERROR(L"LockResource failed.");
        return false;
    }
    // The size comes from the resource info, not from the locked pointer; an empty resource fails
    // before anything is loaded.
    const DWORD size = SizeofResource(module, info);
    if (size == 0) {
        QEL_TRACE(L"ResSize == 0\r\n");
        return false;
    }
    const std::string chunkName = ravlo::WideToAnsi(name);
    return RunScriptBuffer(static_cast<const char*>(data), size, chunkName.c_str());
}

bool VellScriptEngine::RunScriptBuffer(const char* data, size_t size, const char* chunkName) {
    const Lock lock = LockState();
    // On a load error the message lies on top of the stack; it is converted from UTF-8, traced and
    // popped so the stack is unchanged.
    if (luaL_loadbuffer(L_, data, size, chunkName) != LUA_OK) {
        const std::wstring message = ravlo::Utf8ToWide(lua_tostring(L_, -1));
        QEL_TRACE(L"%s\r\n", message.c_str());
        QEL_TRACE(L"luaL_loadbuffer failed!\r\n");
        lua_pop(L_, 1);
        return false;
    }
    return CallProtected(0, 0) == LUA_OK;
}

int CallProtected(lua_State* L, int nargs, int nresults) {
    // E.g. top 4 with nargs 2: the function is at 2, the handler is inserted at 2, and the
    // function and arguments move up to 3 through 5.
    const int handlerIndex = lua_gettop(L) - nargs;  // where the called function lies now
    lua_pushcfunction(L, &ReportScriptError);
    lua_insert(L, handlerIndex);
    const int status = lua_pcall(L, nargs, nresults, handlerIndex);
    if (status != LUA_OK) ReportFailedCall(L, status);
    // After lua_pcall the handler still lies below the results; removing it leaves exactly
    // nresults values where the function was.
    lua_remove(L, handlerIndex);
    return status;
}

int VellScriptEngine::CallProtected(int nargs, int nresults) {
    const Lock lock = LockState();
    return ::CallProtected(L_, nargs, nresults);
}

void VellScriptEngine::CallHook(const char* name) {
    const Lock lock = LockState();
    lua_getglobal(L_, name);
    // Anything else, nil included, is popped unrun, so a script may leave any hook undefined.
    if (lua_type(L_, -1) == LUA_TFUNCTION) {
        CallProtected(0, 0);
    } else {
        lua_pop(L_, 1);
    }
}

std::wstring VellScriptEngine::GetGlobalString(const char* name) {
    const Lock lock = LockState();
    lua_getglobal(L_, name);
    size_t length = 0;
    // lua_tolstring converts a number global to text and gives null for other non-strings, which
    // read as an empty string; the length keeps embedded zero bytes.
    const char* text = lua_tolstring(L_, -1, &length);
    std::wstring value = text ? ravlo::Utf8ToWide(text, length) : std::wstring();
    lua_pop(L_, 1);
    return value;
}

int VellScriptEngine::GetGlobalInt(const char* name) {
    const Lock lock = LockState();
    lua_getglobal(L_, name);
    // A nil or non-numeric global reads as 0.
    const int value = static_cast<int>(lua_tointeger(L_, -1));
    lua_pop(L_, 1);
    return value;
}

bool VellScriptEngine::GetGlobalBool(const char* name) {
    const Lock lock = LockState();
    lua_getglobal(L_, name);
    const bool value = lua_toboolean(L_, -1) != 0;
    lua_pop(L_, 1);
    return value;
}

void VellScriptEngine::SetGlobalString(const char* name, const std::wstring& value) {
    const Lock lock = LockState();
    ravlo::PushText(L_, value);
    lua_setglobal(L_, name);
}

void VellScriptEngine::SetGlobalBool(const char* name, bool value) {
    const Lock lock = LockState();
    lua_pushboolean(L_, value ? 1 : 0);
    lua_setglobal(L_, name);
}

void VellScriptEngine::SetGlobalNumber(const char* name, int value) {
    const Lock lock = LockState();
    // Stored as lua_Number, the float type in Lua 5.2, not as an integer.
    lua_pushnumber(L_, static_cast<lua_Number>(value));
    lua_setglobal(L_, name);
}
