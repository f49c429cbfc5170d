// The barrier between C++ and Lua. A C++ exception must never unwind through the Lua VM: Lua
// would report it as a bare failed call (no error report, a stack slot lost) and the hook would
// stop half-way without a word. Every host function and bridge entry point is registered through
// one of these wrappers, which catch std::exception (never Lua's own unwinding, which is not one)
// and trace it:
//  - a host function then returns its ordinary failure result, as for any failed operation;
//  - a bridge entry point raises a Lua error, which ends in the engine's error report, as the
//    bridge's other errors do.
#pragma once

#include <lua.hpp>

#include <exception>

namespace ravlo {

// What a host function returns when it fails.
enum class HostFailure {
    False,      // boolean false
    Nil,        // one nil
    Nothing,    // no value
    EmptyText,  // ""
    Zero,       // the number 0
    MinusOne,   // the number -1
};

// Traces "C++ exception in <name>: <what>"; the name is the one the script called.
void TraceNativeException(lua_State* L, const char* what);
// Pushes the failure result (after clearing what the function left on the stack); returns its count.
int PushHostFailure(lua_State* L, int base, HostFailure failure);

template <lua_CFunction Function, HostFailure Failure>
int HostBarrier(lua_State* L) {
    const int base = lua_gettop(L);
    try {
        return Function(L);
    } catch (const std::exception& caught) {
        TraceNativeException(L, caught.what());
    }
    return PushHostFailure(L, base, Failure);
}

template <lua_CFunction Function>
int BridgeBarrier(lua_State* L) {
    try {
        return Function(L);
    } catch (const std::exception& caught) {
        TraceNativeException(L, caught.what());
    }
    // Raised outside the handler, so the exception object is gone before Lua unwinds.
    return luaL_error(L, "native exception in a bridge call");
}

}  // namespace ravlo
