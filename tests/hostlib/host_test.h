// Shared pieces of the host-function tests: a private engine with a scratch folder and a scratch
// registry key, readers that check effects with the platform API, and child runs of this program.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/unique_handle.h"
#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/scratch_dir.h"

namespace ravlo::test {

// A Lua string literal holding `text` as UTF-8.
std::string Quote(const std::wstring& text);

// Each test gets a fresh engine whose globals `dir` (the scratch folder, also the current
// directory) and `key` (a scratch subkey of HKCU) name its fixtures, and the test helpers
// `exists(path)` and `read(path)` that look at files without the code under test.
class HostTest : public ::testing::Test {
protected:
    HostTest();
    ~HostTest() override;

    SnippetResult Lua(const std::string& code) { return RunLua(engine_, code); }
    // Runs `code`, expecting it to succeed; its first result as text.
    std::string Value(const std::string& code);

    const std::wstring& Dir() const { return scratch_.Path(); }
    std::wstring Path(const std::wstring& relative) const { return scratch_ / relative; }
    const std::wstring& Key() const { return key_; }

    TestEngine engine_;
    ScratchDir scratch_{L"host"};
    std::wstring key_;
};

// Sets an environment variable of this process for the scope (nullptr removes it).
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const wchar_t* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::wstring name_;
    std::wstring old_;
    bool hadOld_;
};

using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

// Runs this test program again with only the (disabled) tests matching `filter`, the extra
// command-line text `arguments` and the variables `environment`; returns its exit code.
DWORD RunThisProgram(const std::wstring& filter, const std::wstring& arguments, const Environment& environment);

// An open handle that shares nothing, so the file can be neither deleted nor moved meanwhile.
unique_hfile LockFile(const std::wstring& path);

}  // namespace ravlo::test
