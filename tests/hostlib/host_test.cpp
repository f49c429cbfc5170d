#include "tests/hostlib/host_test.h"

#include <lua.hpp>
#include <shlwapi.h>

#include <atomic>
#include <memory>

#include "common/text.h"

namespace ravlo::test {
namespace {

std::wstring LuaArgPath(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    return Utf8ToWide(text, length);
}

int LuaExists(lua_State* L) {
    lua_pushboolean(L, GetFileAttributesW(LuaArgPath(L).c_str()) != INVALID_FILE_ATTRIBUTES);
    return 1;
}

int LuaRead(lua_State* L) {
    const std::wstring path = LuaArgPath(L);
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

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    hadOld_ = length > 0 && length < 32768;
    if (hadOld_) old_.assign(buffer, length);
    SetEnvironmentVariableW(name, value);
}

ScopedEnvironment::~ScopedEnvironment() { SetEnvironmentVariableW(name_.c_str(), hadOld_ ? old_.c_str() : nullptr); }

DWORD RunThisProgram(const std::wstring& filter, const std::wstring& arguments, const Environment& environment) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring commandLine =
        L"\"" + std::wstring(exe) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + filter + L" " + arguments;
    std::vector<std::unique_ptr<ScopedEnvironment>> scoped;
    for (const auto& [name, value] : environment)
        scoped.push_back(std::make_unique<ScopedEnvironment>(name.c_str(), value.c_str()));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return 0xFFFFFFFF;
    }
    const unique_handle thread(process.hThread);
    const unique_handle child(process.hProcess);
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(child.get(), 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(child.get(), &code);
    } else {
        ADD_FAILURE() << "the child run did not end";
        TerminateProcess(child.get(), 0xDEAD);
    }
    return code;
}

unique_hfile LockFile(const std::wstring& path) {
    return unique_hfile(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace ravlo::test
