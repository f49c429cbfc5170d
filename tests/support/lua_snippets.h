// Running Lua text in a private engine from in-process tests. Errors come back as text instead
// of going to the engine's error report (which would end the test process).
#pragma once

#include <atomic>
#include <string>

#include "app/installer_engine.h"
#include "script/script_engine.h"

namespace ravlo::test {

// A private engine registered as the installer's own is.
class TestEngine : public VellScriptEngine {
public:
    TestEngine() : VellScriptEngine(InstallerRegistration()) {}
};

struct SnippetResult {
    bool ok = false;
    std::string error;   // the error message when !ok
    std::string value;   // the first result converted with tostring(), "nil" when none
};

// Registers the global function `name`, which sets `flag` when a script calls it: how a test on
// another thread learns that a hook has started.
void RegisterSignal(VellScriptEngine& engine, const char* name, std::atomic<bool>& flag);

// Runs `code` as a chunk; its first return value (if any) is converted with tostring().
SnippetResult RunLua(VellScriptEngine& engine, const std::string& code);

}  // namespace ravlo::test
