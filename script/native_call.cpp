#include "script/native_call.h"

#include <windows.h>

#include <lua.hpp>

#include <cstring>
#include <string>

#include "common/text.h"
#include "script/bridge_words.h"
#include "script/exception_barrier.h"
#include "script/lua_text.h"

namespace ravlo {
namespace {

enum class ResultType { None, Int, UInt, Bool, AStr, WStr, Ptr };

// The script's result type: a string (or a number's text) compared exactly; anything else asks
// for no result value.
ResultType ReadResultType(lua_State* L) {
    const int kind = lua_type(L, lua_upvalueindex(1));
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER) return ResultType::None;
    lua_pushvalue(L, lua_upvalueindex(1));  // a copy, so a number upvalue is not turned into text
    const char* name = lua_tostring(L, -1);
    struct Entry {
        const char* name;
        ResultType type;
    };
    static const Entry kTypes[] = {{"int", ResultType::Int},   {"uint", ResultType::UInt}, {"bool", ResultType::Bool},
                                   {"astr", ResultType::AStr}, {"wstr", ResultType::WStr}, {"ptr", ResultType::Ptr}};
    ResultType type = ResultType::None;
    for (const Entry& entry : kTypes) {
        if (std::strcmp(name, entry.name) == 0) type = entry.type;
    }
    lua_pop(L, 1);
    return type;
}

void PushResult(lua_State* L, ResultType type, uint32_t result) {
    switch (type) {
        case ResultType::Int:
            lua_pushinteger(L, static_cast<int32_t>(result));
            break;
        case ResultType::UInt:
            lua_pushunsigned(L, result);
            break;
        case ResultType::Bool:
            lua_pushboolean(L, result != 0);
            break;
        case ResultType::AStr:
            PushText(L, AnsiToWide(reinterpret_cast<const char*>(result)));  // null gives ""
            break;
        case ResultType::WStr: {
            const auto* text = reinterpret_cast<const wchar_t*>(result);
            PushText(L, text ? std::wstring(text) : std::wstring());
            break;
        }
        case ResultType::Ptr:
            lua_pushlightuserdata(L, reinterpret_cast<void*>(result));
            break;
        case ResultType::None:
            lua_pushnil(L);
            break;
    }
}

// One argument as a machine word. Strings pass the address of their bytes and userdata the
// address of their block; a table, function or thread cannot be passed and ends the call before
// anything is called.
uint32_t ArgumentWord(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNIL:
            return 0;
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) ? 1u : 0u;
        case LUA_TNUMBER:
            return NumberToWord(lua_tonumber(L, index));
        case LUA_TSTRING:
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_tostring(L, index)));
        case LUA_TLIGHTUSERDATA:
        case LUA_TUSERDATA:
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, index)));
        default:
            lua_pushliteral(L, "unknow argument type");
            lua_error(L);
            return 0;
    }
}

// f(arg1, ..., argN) -> converted result, the thread's last error right after the call.
// The __cdecl flag (upvalue 2) needs no action here: the call routine restores the stack pointer
// after every call, which is the caller's clean-up of __cdecl and harmless for __stdcall.
int NativeCall(lua_State* L) {
    const void* function = lua_touserdata(L, lua_upvalueindex(3));
    if (function == nullptr) {
        lua_pushinteger(L, 0);
        return 1;
    }
    const int count = lua_gettop(L);
    // Every word goes onto the machine stack; the count is bounded so no script can overflow it.
    if (count > kMaxNativeArguments) {
        return luaL_error(L, "native call with %d arguments, more than %d", count, kMaxNativeArguments);
    }
    uint32_t words[kMaxNativeArguments];
    for (int i = count; i >= 1; --i) words[i - 1] = ArgumentWord(L, i);

    const uint32_t result = CallWithWords(function, words, static_cast<size_t>(count));
    const DWORD lastError = GetLastError();

    PushResult(L, ReadResultType(L), result);
    lua_pushunsigned(L, lastError);
    return 2;
}

}  // namespace

void PushNativeCall(lua_State* L, void* function, int resultType, int callerCleans) {
    if (resultType != 0) {
        lua_pushvalue(L, resultType);
    } else {
        lua_pushnil(L);
    }
    if (callerCleans != 0) {
        lua_pushvalue(L, callerCleans);
    } else {
        lua_pushnil(L);
    }
    lua_pushlightuserdata(L, function);
    lua_pushcclosure(L, &BridgeBarrier<&NativeCall>, 3);  // a bridge entry point like the types' methods
}

}  // namespace ravlo
