// A script function kept in the Lua registry for the duration of one host call, callable from
// host code. The reference is released when the wrapper goes away, on every path.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

struct lua_State;

class ScriptCallback {
public:
    // Takes the value at the top of the stack (pops it).
    explicit ScriptCallback(lua_State* L);
    ScriptCallback(const ScriptCallback&) = delete;
    ScriptCallback& operator=(const ScriptCallback&) = delete;
    ~ScriptCallback();

    // f(path, code) -> integer result (a non-number result gives 0).
    int operator()(const std::wstring& path, uint32_t code) const;
    // f(path), result discarded.
    void operator()(const std::wstring& path) const;

private:
    lua_State* L_;
    int ref_;
};
