// Shared pieces of the host-function tests: a private engine with a scratch folder and a scratch
// registry key, readers that check effects with the platform API, and child runs of this program.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/unique_handle.h"
#include "script/script_engine.h"
#include "tests/support/child_run.h"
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

// Where this run happens: in a suite's fresh prefix (tools/wine-suite.sh sets RAVLO_WINEPREFIX),
// in a prefix chosen by hand (WINEPREFIX only, as tools/wine-run sets it), or neither. A case that
// needs something its suite prepares fails when that is missing in a prefix, and may skip only
// in a run outside any.
enum class RunPlace { Suite, HandPrefix, Elsewhere };
RunPlace WhereThisRuns();

// The tree of directory links that tests/hostlib/directory_links.sh planted (RAVLO_LINK_TREE).
// Nothing in a run by hand outside any prefix; missing inside a prefix it is a failure.
std::optional<std::wstring> PlantedLinkTree();

// An open handle that shares nothing, so the file can be neither deleted nor moved meanwhile.
unique_hfile LockFile(const std::wstring& path);

}  // namespace ravlo::test
