// Lua_HttpPost: the one HTTP request a script can make (its conversion report).
#include <lua.hpp>

#include <string>

#include "hostlib/host_functions.h"
#include "log/trace.h"
#include "net/http_client.h"
#include "script/host_arguments.h"

namespace {

// The argument's bytes as the script gave them (a number in its text form); anything else empty.
const char* ArgBytes(lua_State* L, int index) {
    const char* text = lua_tolstring(L, index, nullptr);
    return text != nullptr ? text : "";
}

}  // namespace

// Lua_HttpPost(url, body): POSTs the body as JSON; true when the transfer completed, whatever the
// HTTP status of the answer. Blocks the script for at most the client's time-outs.
int Lua_HttpPost(lua_State* L) {
    // libcurl reads both up to their first NUL: a URL would name another address, a body would be
    // sent cut. Neither is sent.
    if (!ravlo::RefuseNulArguments(L, L"Lua_HttpPost", {1, 2})) return ravlo::PushBool(L, false);
    const char* url = ArgBytes(L, 1);
    if (*url == '\0') return ravlo::PushBool(L, false);

    CHttpClient client;
    client.debug = false;
    client.useFallbackDns = false;
    client.connectTimeout = 13;
    client.timeout = 15;
    std::string response;  // received and discarded
    const CURLcode code = client.Post(url, ArgBytes(L, 2), response);
    QEL_TRACE(L"Post Url code: %d", static_cast<int>(code));
    return ravlo::PushBool(L, code == CURLE_OK);
}
