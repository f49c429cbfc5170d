// The script engine: the one Lua 5.2 state of the installer, filled with the standard libraries,
// the bridge types and the host functions, plus the operations the host uses on it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

struct lua_State;

class VellScriptEngine {
public:
    // The process's engine, created (state and registrations) on first use.
    static VellScriptEngine& GetInstance();

    // The installer uses GetInstance only; tests build private engines with fresh states.
    VellScriptEngine();
    VellScriptEngine(const VellScriptEngine&) = delete;
    VellScriptEngine& operator=(const VellScriptEngine&) = delete;
    ~VellScriptEngine();

    lua_State* State() const { return L_; }

    // Finds the resource in the executable, loads it as a chunk (text or bytecode) and runs it.
    bool DoResLua(const wchar_t* type, const wchar_t* name);
    bool RunScriptBuffer(const char* data, size_t size, const char* chunkName);
    // Calls the function below `nargs` arguments; a runtime error ends the process through the
    // error report, so the result is always 0.
    int CallProtected(int nargs, int nresults);
    // Calls the global function `name` without arguments; a missing or non-function global is skipped.
    void CallHook(const char* name);

    std::wstring GetGlobalString(const char* name);
    int GetGlobalInt(const char* name);
    bool GetGlobalBool(const char* name);
    void SetGlobalString(const char* name, const std::wstring& value);
    void SetGlobalBool(const char* name, bool value);
    void SetGlobalNumber(const char* name, int value);

    using DeleteErrorCallback = std::function<int(const std::wstring& path, DWORD error)>;
    // Removes a directory tree, or the files matching a wildcard pattern.
    static void DeleteDirectories(const std::wstring& path);
    static void DeleteDirectoriesEx(const std::wstring& path, const DeleteErrorCallback& onDeleteError);

private:
    lua_State* L_ = nullptr;
};

// Moves the current directory to its parent when it is exactly `path`, so it can be removed.
void LeaveDirectory(const std::wstring& path);

// Calls the function lying below its `nargs` arguments with ReportScriptError as the message
// handler, which ends the process on an error; returns the status (0 whenever it returns).
int CallProtected(lua_State* L, int nargs, int nresults);

// Lua message handler: shows the error with the call stack and ends the process with code 0.
int ReportScriptError(lua_State* L);
