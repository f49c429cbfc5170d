// The report shown when a script raises a runtime error: the error text, the Lua call stack and a
// request to send the information to the maker; then the process ends with exit code 0.
#include <lua.hpp>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/message_box.h"
#include "common/text.h"
#include "script/script_engine.h"

namespace {

void AppendFormat(std::string& buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed > 0) {
        const size_t old = buffer.size();
        buffer.resize(old + static_cast<size_t>(needed) + 1);
        std::vsnprintf(&buffer[old], static_cast<size_t>(needed) + 1, format, args);
        buffer.resize(old + static_cast<size_t>(needed));
    }
    va_end(args);
}

const char* OrNull(const char* text) { return text ? text : "(null)"; }

// One line per activation record, from level `depth` (the handler itself at 0) outwards.
void AppendCallStack(lua_State* L, int depth, std::string& buffer) {
    for (lua_Debug ar; lua_getstack(L, depth, &ar) != 0; ++depth) {
        lua_getinfo(L, "nSlu", &ar);
        const char* prefix = "--  | ";
        if (depth == 0) {
            buffer += "      <call stack>\n";
            prefix = "-> | ";
        }
        if (ar.name != nullptr) {
            AppendFormat(buffer, "%s%s() : line %d [%s : line %d]\n", prefix, ar.name, ar.currentline,
                         OrNull(ar.source), ar.linedefined);
        } else {
            AppendFormat(buffer, "%sunknown : line %d [%s : line %d]\n", prefix, ar.currentline, OrNull(ar.source),
                         ar.linedefined);
        }
    }
}

// Script texts are UTF-8; reading them in the ANSI code page would garble (or lose) anything
// beyond ASCII. Valid UTF-8 is shown as such; other bytes are taken as ANSI text.
std::wstring ReportText(const std::string& text) {
    return ravlo::IsValidUtf8(text.data(), text.size()) ? ravlo::Utf8ToWide(text.data(), text.size())
                                                        : ravlo::AnsiToWide(text.c_str());
}

[[noreturn]] void ShowReportAndExit(const std::string& buffer) {
    std::wstring text = ReportText(buffer);
    text += L"请向我们反馈以上错误信息，以便我们改善产品质量！";
    ravlo::ShowMessageBox(nullptr, text.c_str(), L":-( 杯具，脚本执行时发生错误", MB_ICONERROR);
    ExitProcess(0);
}

}  // namespace

int ReportScriptError(lua_State* L) {
    std::string buffer;
    AppendFormat(buffer, "%s\n", OrNull(lua_tolstring(L, -1, nullptr)));
    AppendCallStack(L, 0, buffer);
    ShowReportAndExit(buffer);
}

void ReportFailedCall(lua_State* L, int status) {
    std::string buffer;
    switch (status) {
        case LUA_ERRRUN:
        case LUA_ERRMEM:
        case LUA_ERRERR:
        case LUA_ERRGCMM:
            AppendFormat(buffer, "%s\n", OrNull(lua_tolstring(L, -1, nullptr)));
            break;
        default:  // Lua caught something that is not one of its own errors: a native exception
            AppendFormat(buffer, "native exception in a script call (status %d)\n", status);
            break;
    }
    buffer += "      <call stack>\n";
    ShowReportAndExit(buffer);
}
