/*
 * Unit tests for the single-instance helpers and related startup pieces: the mutex object name,
 * creating the instance mutex, choosing the identity, reading the channel id from the registry,
 * and refusing a launch when the install path overflows. The registry test writes and deletes
 * HKEY_CURRENT_USER\SOFTWARE\Ravlo itself.
 */
#include "app/app_instance.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/install_mgr.h"
#include "common/unique_handle.h"
#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/trace_capture.h"

namespace {

TEST(AppInstanceObjectName, AppendsTheIdAndNeverExceedsTheObjectNameBuffer) {
    // The id is appended as decimal text; id 0 adds nothing, and a negative id keeps its sign.
    EXPECT_EQ(AppInstanceObjectName(kDefaultMutexName, 171), std::wstring(kDefaultMutexName) + L"171");
    EXPECT_EQ(AppInstanceObjectName(kDefaultMutexName, 0), kDefaultMutexName);
    EXPECT_EQ(AppInstanceObjectName(L"Local\\x", -5), L"Local\\x-5");
    const std::wstring longName(400, L'n');
    // The name is capped at 259 characters: 400 are cut to 259, and 257 characters plus 171 keep
    // only "17".
    EXPECT_EQ(AppInstanceObjectName(longName, 0), std::wstring(259, L'n'));
    EXPECT_EQ(AppInstanceObjectName(std::wstring(257, L'n'), 171), std::wstring(257, L'n') + L"17");
}

TEST(CreateAppInstance, FirstInstanceGetsNullAndKeepsTheName) {
    ravlo::test::TraceCapture traces;
    const std::wstring name = L"Local\\RavloUnitInstance";
    // Null means no other instance; the trace shows the name with the id 7 appended.
    EXPECT_EQ(CreateAppInstance(name, 7), nullptr);
    EXPECT_TRUE(traces.Contains(L" szObjectName = Local\\RavloUnitInstance7 "));
    // The first instance's mutex stays open: a second call sees another instance.
    ravlo::unique_handle second(CreateAppInstance(name, 7));
    // The second call finds the first one's object and returns a handle, which unique_handle
    // releases at the end.
    EXPECT_TRUE(second);
    // An invalid name makes creation fail outright, which counts as a first instance.
    EXPECT_EQ(CreateAppInstance(L"Bad\\Name\\With\\Slashes", 0), nullptr);
}

TEST(InstanceIdentity, AConfiguredMutexNameIsUsedAsItIsAndMakesTheAppIdZero) {
    const InstanceIdentity custom = ChooseInstanceIdentity(L"Local\\TheirOwnName", 171);
    EXPECT_EQ(custom.mutexName, L"Local\\TheirOwnName");
    EXPECT_EQ(custom.appId, 0);
    const InstanceIdentity standard = ChooseInstanceIdentity(L"", 171);
    EXPECT_EQ(standard.mutexName, kDefaultMutexName);
    EXPECT_EQ(standard.appId, 171);
}

// The channel id as the registry holds it (written with the platform's own calls, the key removed
// afterwards): anything but a 4-byte number of at least 100 is the default.
TEST(UnionId, IsTheRegistryNumberOr28100) {
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;  // nothing: the value is not written at all
        DWORD expected;
    };
    // The little-endian bytes that REG_DWORD stores; e.g. 100 gives 64 00 00 00.
    const auto dword = [](DWORD v) {
        return std::vector<BYTE>{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    };
    const Case cases[] = {
        {"missing", REG_NONE, {}, 28100},
        {"57", REG_DWORD, dword(57), 28100},
        {"99", REG_DWORD, dword(99), 28100},
        {"100", REG_DWORD, dword(100), 100},
        {"28101", REG_DWORD, dword(28101), 28101},
        {"text", REG_SZ, {'5', 0, '7', 0, '7', 0, 0, 0}, 28100},
        {"8 bytes", REG_QWORD, {0x39, 0x30, 0, 0, 0, 0, 0, 0}, 28100},
        {"2 bytes", REG_BINARY, {0x39, 0x30}, 28100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a removed key, so no earlier case's value can reach it.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Ravlo");
        if (!c.data.empty()) {
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Ravlo", L"UnionId", c.type, c.data.data(),
                                      static_cast<DWORD>(c.data.size())),
                      ERROR_SUCCESS);
        }
        EXPECT_EQ(ReadUnionId(), c.expected);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Ravlo");
}

TEST(LaunchMainApp, AnInstallPathBeyondTheBufferStartsNothing) {
    ravlo::test::TestEngine engine;
    // A 303-character path, which the test expects not to fit.
    engine.SetGlobalString("global_install_path", L"C:\\" + std::wstring(300, L'p'));
    engine.SetGlobalString("global_main_app_name", L"Ravlo.exe");
    engine.SetGlobalBool("global_startuseexplorer_level", false);
    ravlo::test::TraceCapture traces;
    CInstallMgr manager(engine);
    manager.LaunchMainApp();
    EXPECT_TRUE(traces.Contains(L"LaunchMainApp: install path does not fit"));
}

}  // namespace
