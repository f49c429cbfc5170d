#include "app/app_instance.h"

#include <gtest/gtest.h>

#include "app/install_mgr.h"
#include "common/unique_handle.h"
#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/trace_capture.h"

namespace {

TEST(AppInstanceObjectName, AppendsTheIdAndNeverExceedsTheObjectNameBuffer) {
    EXPECT_EQ(AppInstanceObjectName(kDefaultMutexName, 171), std::wstring(kDefaultMutexName) + L"171");
    EXPECT_EQ(AppInstanceObjectName(kDefaultMutexName, 0), kDefaultMutexName);
    EXPECT_EQ(AppInstanceObjectName(L"Local\\x", -5), L"Local\\x-5");
    const std::wstring longName(400, L'n');
    EXPECT_EQ(AppInstanceObjectName(longName, 0), std::wstring(259, L'n'));
    EXPECT_EQ(AppInstanceObjectName(std::wstring(257, L'n'), 171), std::wstring(257, L'n') + L"17");
}

TEST(CreateAppInstance, FirstInstanceGetsNullAndKeepsTheName) {
    ravlo::test::TraceCapture traces;
    const std::wstring name = L"Local\\RavloUnitInstance";
    EXPECT_EQ(CreateAppInstance(name, 7), nullptr);
    EXPECT_TRUE(traces.Contains(L" szObjectName = Local\\RavloUnitInstance7 "));
    // The first instance's mutex stays open: a second call sees another instance.
    ravlo::unique_handle second(CreateAppInstance(name, 7));
    EXPECT_TRUE(second);
    // An invalid name makes creation fail outright, which counts as a first instance.
    EXPECT_EQ(CreateAppInstance(L"Bad\\Name\\With\\Slashes", 0), nullptr);
}

TEST(LaunchMainApp, AnInstallPathBeyondTheBufferStartsNothing) {
    ravlo::test::TestEngine engine;
    engine.SetGlobalString("global_install_path", L"C:\\" + std::wstring(300, L'p'));
    engine.SetGlobalString("global_main_app_name", L"Ravlo.exe");
    engine.SetGlobalBool("global_startuseexplorer_level", false);
    ravlo::test::TraceCapture traces;
    CInstallMgr manager(engine);
    manager.LaunchMainApp();
    EXPECT_TRUE(traces.Contains(L"LaunchMainApp: install path does not fit"));
}

}  // namespace
