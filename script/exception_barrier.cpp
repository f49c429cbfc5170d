#include "script/exception_barrier.h"

#include "common/text.h"
#include "log/trace.h"

namespace ravlo {

void TraceNativeException(lua_State* L, const char* what) {
    lua_Debug ar{};
    const char* name = nullptr;
    if (lua_getstack(L, 0, &ar) != 0 && lua_getinfo(L, "n", &ar) != 0) name = ar.name;
    QEL_TRACE(L"C++ exception in %s: %s\r\n", AnsiToWide(name ? name : "?").c_str(),
              AnsiToWide(what ? what : "").c_str());
}

int PushHostFailure(lua_State* L, int base, HostFailure failure) {
    lua_settop(L, base);
    switch (failure) {
        case HostFailure::False: lua_pushboolean(L, 0); return 1;
        case HostFailure::Nil: lua_pushnil(L); return 1;
        case HostFailure::Nothing: return 0;
        case HostFailure::EmptyText: lua_pushliteral(L, ""); return 1;
        case HostFailure::Zero: lua_pushinteger(L, 0); return 1;
        case HostFailure::MinusOne: lua_pushinteger(L, -1); return 1;
    }
    return 0;
}

}  // namespace ravlo
