// Windows side of tools/bench-http.sh: one Lua_HttpPost to the loopback collector against a plain
// socket round trip carrying the same request to the same server, alternating, and their medians.
//   http_bench.exe <collector http port> [runs]
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostlib/host_functions.h"
#include "log/trace.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both paths send this body; the socket request's Content-Length is its size without the
// terminating null.
const char kBody[] = "{\"event\":\"install\",\"channel\":28100,\"version\":\"3.0.0.20\"}";

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count averages the middle two: {1, 2, 3, 4} gives 2.5. Callers pass at least three
    // values.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Lua_HttpPost itself, called as the script calls it.
bool ThroughHostFunction(lua_State* L, const std::string& url) {
    // Emptying the stack first leaves the URL and body as the only values on it, and the result is
    // then read from the top.
    lua_settop(L, 0);
    lua_pushlstring(L, url.data(), url.size());
    lua_pushstring(L, kBody);
    Lua_HttpPost(L);
    const bool ok = lua_toboolean(L, -1) != 0;
    // Clearing again keeps the stack from growing over hundreds of calls.
    lua_settop(L, 0);
    return ok;
}

// The same request over a bare socket: connect, send, read to the server's close.
bool ThroughSocket(unsigned short port) {
    // A fresh connection for each call, closed on every path out.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    if (ok) {
        const std::string request = "POST /bench/socket HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nAccept: application/json\r\nContent-Type: application/json\r\n"
                                    "charsets: utf-8\r\nContent-Length: " + std::to_string(sizeof kBody - 1) +
                                    "\r\n\r\n" + kBody;
        ok = send(s, request.data(), static_cast<int>(request.size()), 0) == static_cast<int>(request.size());
        char buffer[4096];
        int got = 0;
        size_t total = 0;
        while (ok && (got = recv(s, buffer, sizeof buffer, 0)) > 0) total += static_cast<size_t>(got);
        // Success needs an orderly close after at least one received byte.
        ok = ok && got == 0 && total > 0;
    }
    closesocket(s);
    return ok;
}

void Quiet(const wchar_t*) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: http_bench <collector http port> [runs]\n");
        return 2;
    }
    const unsigned short port = static_cast<unsigned short>(std::atoi(argv[1]));
    // At least three timed runs of each kind, 200 if none are asked for.
    const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 200;
    // Tracing goes to a sink that drops it, so trace output neither shows nor costs time.
    ravlo::SetTraceSink(&Quiet);
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    lua_State* L = luaL_newstate();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/bench/post";

    // Warm-up: libcurl's initialisation and the first connection of each kind.
    if (!ThroughHostFunction(L, url) || !ThroughSocket(port)) {
        std::fprintf(stderr, "http_bench: the collector did not answer\n");
        return 1;
    }
    std::vector<double> post, plain;
    // Each round times one host-function post and then one socket trip, so load drifts affect both
    // series alike; any failure ends the program with 1.
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        if (!ThroughHostFunction(L, url)) return 1;
        auto t1 = Clock::now();
        if (!ThroughSocket(port)) return 1;
        auto t2 = Clock::now();
        post.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        plain.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    lua_close(L);
    WSACleanup();
    const double a = Median(post), b = Median(plain);
    std::printf("runs: %d each, alternating\n", runs);
    std::printf("Lua_HttpPost to loopback:    median %.3f ms (min %.3f, max %.3f)\n", a,
                *std::min_element(post.begin(), post.end()), *std::max_element(post.begin(), post.end()));
    std::printf("plain socket round trip:     median %.3f ms (min %.3f, max %.3f)\n", b,
                *std::min_element(plain.begin(), plain.end()), *std::max_element(plain.begin(), plain.end()));
    // A socket median of zero prints a ratio of 0 rather than dividing.
    std::printf("ratio Lua_HttpPost / socket: %.2f\n", b > 0 ? a / b : 0.0);
    return 0;
}
