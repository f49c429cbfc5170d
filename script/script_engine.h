// The script engine: the one Lua 5.2 state of the installer and the only way host code reaches it.
// Every operation takes the engine's lock, a recursive mutex that is also the install manager's
// hook lock: a hook call holds it for its whole run, so a global read from another thread waits
// until no hook runs.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "script/registration.h"

struct lua_State;

class VellScriptEngine {
public:
    using Lock = std::unique_lock<std::recursive_mutex>;

    // The process's engine, created on first use with the registration handed to
    // SetInstanceRegistration beforehand (the installer does that before its entry point runs).
    static VellScriptEngine& GetInstance();
    static void SetInstanceRegistration(ravlo::Registration steps);

    // A private engine with a fresh state filled by `steps`, in order (tests, tools).
    explicit VellScriptEngine(const ravlo::Registration& steps);
    VellScriptEngine(const VellScriptEngine&) = delete;
    VellScriptEngine& operator=(const VellScriptEngine&) = delete;
    ~VellScriptEngine();

    // The engine's lock, for a caller that keeps the state across several operations (a hook and
    // the native steps before it). TryLockState does not wait: the lock is not owned when a hook
    // runs on another thread.
    [[nodiscard]] Lock LockState() { return Lock(mutex_); }
    [[nodiscard]] Lock TryLockState() { return Lock(mutex_, std::try_to_lock); }

    // The raw state, for registration steps and code already running inside a call of this
    // engine (host functions, tests holding LockState).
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

    // Closes the state (once; later calls do nothing). The process ends right after: os.exit with
    // its closing flag, and the engine's destruction.
    void CloseState();

private:
    void RouteExitThroughOwner();

    std::recursive_mutex mutex_;
    lua_State* L_ = nullptr;
};

// Calls the function lying below its `nargs` arguments with ReportScriptError as the message
// handler, which ends the process on an error. A failure that bypasses the handler (an error while
// handling an error, memory exhausted, an exception Lua caught) is reported the same way, so this
// returns only 0.
int CallProtected(lua_State* L, int nargs, int nresults);

// Lua message handler: shows the error with the call stack and ends the process with code 0.
int ReportScriptError(lua_State* L);

// The same report for a protected call that failed with `status` without running the handler:
// the error value on the top of the stack, no call stack (it has been unwound). Never returns.
[[noreturn]] void ReportFailedCall(lua_State* L, int status);
