/*
 * Implements the host-test fixture and its helpers: each test gets a fresh Lua engine, a scratch
 * folder that becomes the current directory, and a scratch HKCU subkey name, both exposed as the
 * globals `dir` and `key`. The constructor also registers `exists` and `read`, which inspect files
 * through the platform API. The destructor deletes the key tree and moves the current directory
 * off the scratch folder before the members are destroyed.
 */
#include "tests/hostlib/host_test.h"

#include <lua.hpp>
#include <shlwapi.h>

#include <atomic>

#include "common/text.h"

namespace ravlo::test {
namespace {

std::wstring LuaArgPath(lua_State* L) {
    size_t length = 0;
    // Raises a Lua error unless argument 1 is a string; the explicit length carries embedded NULs
    // into the conversion.
    const char* text = luaL_checklstring(L, 1, &length);
    return Utf8ToWide(text, length);
}

int LuaExists(lua_State* L) {
    lua_pushboolean(L, GetFileAttributesW(LuaArgPath(L).c_str()) != INVALID_FILE_ATTRIBUTES);
    return 1;
}

int LuaRead(lua_State* L) {
    const std::wstring path = LuaArgPath(L);
    // A missing file gives nil rather than an error, so Lua can tell absence from an empty file.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        lua_pushnil(L);
        return 1;
    }
    const std::string bytes = ReadFileText(path);
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

}  // namespace

std::string Quote(const std::wstring& text) {
    std::string quoted = "\"";
    for (const char c : WideToUtf8(text)) {
        // For example, a"b\c becomes "a\"b\\c".
        if (c == '\\' || c == '"') quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

HostTest::HostTest() {
    static std::atomic<unsigned> counter{0};
    // The process id separates concurrent runs and the counter separates tests in one process,
    // e.g. 4242-0, then 4242-1.
    key_ = L"Software\\RavloHostTest\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    SetCurrentDirectoryW(scratch_.Path().c_str());
    engine_.SetGlobalString("dir", scratch_.Path());
    engine_.SetGlobalString("key", key_);
    lua_State* L = engine_.State();
    lua_register(L, "exists", &LuaExists);
    lua_register(L, "read", &LuaRead);
}

HostTest::~HostTest() {
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    SetCurrentDirectoryW(L"C:\\");
}

std::string HostTest::Value(const std::string& code) {
    const SnippetResult result = Lua(code);
    EXPECT_TRUE(result.ok) << result.error;
    return result.value;
}

std::optional<std::wstring> PlantedLinkTree() {
    const std::wstring root = EnvironmentText(L"RAVLO_LINK_TREE");
    if (!root.empty()) return root;
    EXPECT_EQ(WhereThisRuns(), RunPlace::Elsewhere) << "RAVLO_LINK_TREE must name the tree directory_links.sh planted";
    return std::nullopt;
}

RunPlace WhereThisRuns() {
    // RAVLO_WINEPREFIX is checked first, so it decides the result when both variables are set.
    if (!EnvironmentText(L"RAVLO_WINEPREFIX").empty()) return RunPlace::Suite;
    if (!EnvironmentText(L"WINEPREFIX").empty()) return RunPlace::HandPrefix;
    return RunPlace::Elsewhere;
}

unique_hfile LockFile(const std::wstring& path) {
    return unique_hfile(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace ravlo::test
