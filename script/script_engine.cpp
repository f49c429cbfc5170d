#include "script/script_engine.h"

#include <lua.hpp>

#include <new>

#include "common/text.h"
#include "common/unique_handle.h"
#include "log/trace.h"
#include "script/registration.h"

namespace {

using RegistrationStep = void (*)(lua_State*);

// Order matters: later steps rely on earlier ones (bridge types before the host functions).
constexpr RegistrationStep kRegistrationSteps[] = {
    &ravlo::OpenStandardLibraries,
    &ravlo::RegisterBridgeTypes,
    &ravlo::RegisterGLibTab,
    &ravlo::RegisterHostFunctions,
};

}  // namespace

// The engine exists, fully registered, before the entry point runs.
VellScriptEngine* const g_scriptEngine = &VellScriptEngine::GetInstance();

namespace ravlo {
void OpenStandardLibraries(lua_State* L) { luaL_openlibs(L); }
}  // namespace ravlo

VellScriptEngine& VellScriptEngine::GetInstance() {
    static VellScriptEngine engine;
    return engine;
}

VellScriptEngine::VellScriptEngine() : L_(luaL_newstate()) {
    if (L_ == nullptr) throw std::bad_alloc();
    for (RegistrationStep step : kRegistrationSteps) step(L_);
}

VellScriptEngine::~VellScriptEngine() {
    if (L_ != nullptr) lua_close(L_);
    L_ = nullptr;
}

bool VellScriptEngine::DoResLua(const wchar_t* type, const wchar_t* name) {
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC info = FindResourceW(module, name, type);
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
    const DWORD size = SizeofResource(module, info);
    if (size == 0) {
        QEL_TRACE(L"ResSize == 0\r\n");
        return false;
    }
    const std::string chunkName = ravlo::WideToAnsi(name);
    return RunScriptBuffer(static_cast<const char*>(data), size, chunkName.c_str());
}

bool VellScriptEngine::RunScriptBuffer(const char* data, size_t size, const char* chunkName) {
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
    const int handlerIndex = lua_gettop(L) - nargs;  // where the called function lies now
    lua_pushcfunction(L, &ReportScriptError);
    lua_insert(L, handlerIndex);
    const int status = lua_pcall(L, nargs, nresults, handlerIndex);
    lua_remove(L, handlerIndex);
    return status;
}

int VellScriptEngine::CallProtected(int nargs, int nresults) { return ::CallProtected(L_, nargs, nresults); }

void VellScriptEngine::CallHook(const char* name) {
    lua_getglobal(L_, name);
    if (lua_type(L_, -1) == LUA_TFUNCTION) {
        CallProtected(0, 0);
    } else {
        lua_pop(L_, 1);
    }
}

std::wstring VellScriptEngine::GetGlobalString(const char* name) {
    lua_getglobal(L_, name);
    size_t length = 0;
    const char* text = lua_tolstring(L_, -1, &length);
    std::wstring value = text ? ravlo::Utf8ToWide(text, length) : std::wstring();
    lua_pop(L_, 1);
    return value;
}

int VellScriptEngine::GetGlobalInt(const char* name) {
    lua_getglobal(L_, name);
    const int value = static_cast<int>(lua_tointeger(L_, -1));
    lua_pop(L_, 1);
    return value;
}

bool VellScriptEngine::GetGlobalBool(const char* name) {
    lua_getglobal(L_, name);
    const bool value = lua_toboolean(L_, -1) != 0;
    lua_pop(L_, 1);
    return value;
}

void VellScriptEngine::SetGlobalString(const char* name, const std::wstring& value) {
    const std::string utf8 = ravlo::WideToUtf8(value);
    lua_pushlstring(L_, utf8.data(), utf8.size());
    lua_setglobal(L_, name);
}

void VellScriptEngine::SetGlobalBool(const char* name, bool value) {
    lua_pushboolean(L_, value ? 1 : 0);
    lua_setglobal(L_, name);
}

void VellScriptEngine::SetGlobalNumber(const char* name, int value) {
    lua_pushnumber(L_, static_cast<lua_Number>(value));
    lua_setglobal(L_, name);
}
