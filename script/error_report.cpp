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

// The report shows the innermost and the outermost levels of a deep stack and skips the middle:
// an endless recursion has hundreds of thousands of levels, and describing each would keep the
// report from showing for minutes.
constexpr int kInnerLevels = 12;
constexpr int kOuterLevels = 10;

// The number of activation records on the stack, found in logarithmic time.
int CountLevels(lua_State* L) {
    lua_Debug ar;
    int known = 0, unknown = 1;  // level `known` - 1 exists, level `unknown` is not known to
    while (lua_getstack(L, unknown, &ar) != 0) {
        known = unknown + 1;
        unknown *= 2;
    }
    while (known < unknown) {  // the first missing level lies in [known, unknown]
        const int middle = known + (unknown - known) / 2;
        if (lua_getstack(L, middle, &ar) != 0) {
            known = middle + 1;
        } else {
            unknown = middle;
        }
    }
    return unknown;
}

void AppendLevel(lua_State* L, lua_Debug& ar, const char* prefix, std::string& buffer) {
    lua_getinfo(L, "nSlu", &ar);
    if (ar.name != nullptr) {
        AppendFormat(buffer, "%s%s() : line %d [%s : line %d]\n", prefix, ar.name, ar.currentline,
                     OrNull(ar.source), ar.linedefined);
    } else {
        AppendFormat(buffer, "%sunknown : line %d [%s : line %d]\n", prefix, ar.currentline, OrNull(ar.source),
                     ar.linedefined);
    }
}

// One line per activation record, from the handler itself (level 0) outwards.
void AppendCallStack(lua_State* L, std::string& buffer) {
    const int levels = CountLevels(L);
    lua_Debug ar;
    for (int depth = 0; depth < levels && lua_getstack(L, depth, &ar) != 0; ++depth) {
        if (depth == 0) buffer += "      <call stack>\n";
        if (depth == kInnerLevels && levels > kInnerLevels + kOuterLevels) {
            const int skipped = levels - kInnerLevels - kOuterLevels;
            AppendFormat(buffer, "--  | ... %d levels not shown ...\n", skipped);
            depth += skipped - 1;
            continue;
        }
        AppendLevel(L, ar, depth == 0 ? "-> | " : "--  | ", buffer);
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
    AppendCallStack(L, buffer);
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
