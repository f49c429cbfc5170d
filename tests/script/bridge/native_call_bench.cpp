// Cost of one native call through the bridge against a direct call of the same export.
// Not a test: run it under Wine (tools/wine-run build/tests/script/bridge/native_call_bench.exe)
// and read the figures. Each figure is the median of several runs of many calls.
#include <windows.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "script/native_call.h"
#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"

namespace {

// Every timed body makes this many calls, and each run's time is divided by it: 1,000,000 calls in
// 5 ms give 5 ns per call.
constexpr int kCalls = 1000000;
constexpr int kRuns = 7;

// Performance-counter ticks between the two readings, divided by the counter's ticks per second.
double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <typename Body>
double MedianNanosecondsPerCall(Body body) {
    std::vector<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        body();
        QueryPerformanceCounter(&end);
        runs.push_back(Seconds(start, end) * 1e9 / kCalls);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Runs a Lua chunk that loops kCalls times; false when it does not load or run.
bool RunLoop(lua_State* L, const std::string& chunk) {
    // A failed load or call leaves its message on top of the stack; it is printed, then popped so
    // that later runs start from the same stack.
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        std::fprintf(stderr, "chunk failed: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    return true;
}

int DoNothing(lua_State*) { return 0; }

}  // namespace

int main() {
    HMODULE library = LoadLibraryW(L"bridge_echo.dll");
    if (library == nullptr) {
        std::fprintf(stderr, "bridge_echo.dll not found next to the program\n");
        return 1;
    }
    using EchoWord = uint32_t(__stdcall*)(uint32_t);
    // Through a volatile pointer, each call loads the address afresh, so the compiler cannot
    // inline or fold the direct call.
    EchoWord volatile direct = reinterpret_cast<EchoWord>(reinterpret_cast<void*>(GetProcAddress(library, "EchoWord")));

    ravlo::test::TestEngine engine;
    lua_State* L = engine.State();
    // The baseline: what a Lua loop pays to call a host function that does nothing.
    lua_pushcfunction(L, &DoNothing);
    lua_setglobal(L, "DoNothing");
    const std::string loop = "for i = 1, " + std::to_string(kCalls) + " do ";

    // Storing every result into a volatile keeps the timed loops from being dropped as dead code.
    volatile uint32_t sink = 0;
    const double directNs = MedianNanosecondsPerCall([&] {
        for (int i = 0; i < kCalls; ++i) sink = direct(static_cast<uint32_t>(i));
    });
    const uint32_t word = 5;
    const double routineNs = MedianNanosecondsPerCall([&] {
        // The same export through the bridge's call routine alone, without Lua, one word each
        // time.
        for (int i = 0; i < kCalls; ++i) sink = ravlo::CallWithWords(reinterpret_cast<void*>(direct), &word, 1);
    });
    bool ok = true;
    // Folding each run's outcome into ok with && keeps a single failed run from being forgotten.
    const double emptyLuaCallNs = MedianNanosecondsPerCall([&] { ok = RunLoop(L, loop + "DoNothing(i) end") && ok; });
    const double bridgeNs = MedianNanosecondsPerCall([&] {
        ok = RunLoop(L, "local f = GLibTab.bridge_echo:Get('EchoWord', 'uint') " + loop + "f(i) end") && ok;
    });
    // A chunk that failed makes its timing meaningless, so nothing is printed.
    if (!ok) return 1;

    std::printf("calls per run: %d, runs: %d (median shown)\n", kCalls, kRuns);
    std::printf("direct call (typed pointer, C++ loop):      %8.1f ns/call\n", directNs);
    std::printf("call routine alone (C++ loop):              %8.1f ns/call\n", routineNs);
    std::printf("empty host function from a Lua loop:        %8.1f ns/call\n", emptyLuaCallNs);
    std::printf("bridge call from a Lua loop:                %8.1f ns/call\n", bridgeNs);
    std::printf("ratio bridge / direct:                      %8.1f\n", bridgeNs / directNs);
    // Subtracting the empty host call leaves what the bridge itself adds per call.
    std::printf("bridge cost beyond an empty Lua host call:  %8.1f ns/call\n", bridgeNs - emptyLuaCallNs);
    return 0;
}
