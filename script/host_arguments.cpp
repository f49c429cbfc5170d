#include "script/host_arguments.h"

#include <shlwapi.h>

#include <lua.hpp>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/paths.h"
#include "common/text.h"
#include "log/trace.h"

namespace ravlo {

std::wstring ArgText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? Utf8ToWide(text, length) : std::wstring();
}

// A path that cannot be expanded whole is never handed on cut. Every host function is registered
// behind the exception barrier, which turns this into the function's failure result and a trace
// line, so no caller can mistake it for a path that does not exist (which deletions count as done).
std::wstring ArgPath(lua_State* L, int index) {
    std::optional<std::wstring> expanded = TryExpandEnvironment(ArgText(L, index));
    if (!expanded) {
        throw std::runtime_error("path argument " + std::to_string(index) +
                                 " cannot be expanded whole (over 32766 units, or a NUL inside)");
    }
    return std::move(*expanded);
}

long ArgInt(lua_State* L, int index) { return static_cast<long>(lua_tointegerx(L, index, nullptr)); }

bool ArgFlag(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

bool IsExplicitNil(lua_State* L, int index) { return lua_type(L, index) == LUA_TNIL; }

int ArgFromTop(lua_State* L, int n) {
    const int top = lua_gettop(L);
    const int index = top - n + 1;
    // A C function always has LUA_MINSTACK free slots, so top + 1 is an acceptable index.
    return index >= 1 ? index : top + 1;
}

bool ArgHasNul(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text != nullptr && std::strlen(text) != length;
}

bool RefuseNulArguments(lua_State* L, const wchar_t* function, std::initializer_list<int> indices) {
    for (const int index : indices) {
        if (!ArgHasNul(L, index)) continue;
        QEL_TRACE(L"Fun:%s, Description:argument %d holds a NUL character, refused!\r\n", function, index);
        return false;
    }
    return true;
}

bool RequireExisting(const wchar_t* function, const std::wstring& path) {
    if (PathFileExistsW(path.c_str())) return true;
    QEL_TRACE(L"Fun:%s, Description:%s it's not exists!\r\n", function, path.c_str());
    return false;
}

int PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

}  // namespace ravlo
