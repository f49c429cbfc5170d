// Host functions that query the system and report to the log.
#include <lua.hpp>

#include "common/text.h"
#include "hostlib/arguments.h"
#include "hostlib/host_functions.h"
#include "log/qel_log.h"
#include "log/trace.h"

// Lua_Logout(text): the text goes to the debug trace and, in the ANSI code page, to the file log.
int Lua_Logout(lua_State* L) {
    const std::wstring text = ravlo::ArgText(L, 1);
    QEL_TRACE(L"%s", text.c_str());
    QEL_LOG_INFO("log:{}", ravlo::WideToAnsi(text));
    return 0;
}
