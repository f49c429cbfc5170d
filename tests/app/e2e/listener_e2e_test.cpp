// The window named by /InstallListenWnd hears WM_INSTALL_DONE when a silent installation ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/app/e2e/e2e_support.h"
#include "tests/support/listener_window.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace ravlo::test;
using namespace std::chrono_literals;

// WM_USER is 0x0400 (1024), so this is 1024 + 1990 = 3014, the same value the test checks in
// done->message.
constexpr UINT kInstallDone = WM_USER + 1990;

// One row of the table: a test name, a function that builds the /InstallListenWnd value from the
// live window, and whether that window must receive kInstallDone.
struct ListenerCase {
    const char* name;
    std::wstring (*argument)(const ListenerWindow&);
    bool notified;
};

class Listener : public ::testing::TestWithParam<ListenerCase> {};

TEST_P(Listener, IsNotifiedAtTheEndOfASilentInstall) {
    ListenerWindow listener;
    ASSERT_NE(listener.Handle(), nullptr);
    ScratchDir dir(L"listen");
    const std::wstring record = dir / L"hooks.txt";
    RunOptions options;
    options.exe = Installer(L"e2e_record.exe");
    options.arguments = L"/InstallListenWnd " + GetParam().argument(listener) + L" /InstallSlience true";
    options.environment = {{L"RAVLO_RECORD", record}};
    const ObservedRun run = RunObserved(options);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    // Every row expects AfterComplete as the last hook recorded, so an argument the installer
    // cannot use still lets the silent installation finish.
    EXPECT_EQ(Lines(ReadFileText(record)).back(), "VELLSE_AfterComplete");

    // SendMessageW is synchronous: when the installer has ended the message has been handled.
    const auto done = listener.WaitFor(kInstallDone, GetParam().notified ? 5000ms : 200ms);
    // A row that expects the message waits up to 5 s; a row that expects none waits only 200 ms,
    // since any message would already have been handled by now.
    ASSERT_EQ(done.has_value(), GetParam().notified);
    if (done) {
        EXPECT_EQ(done->message, 3014u);
        EXPECT_EQ(done->wParam, 0u);
        EXPECT_EQ(done->lParam, 0);
        // Exactly one message arrives, so the window is told once and nothing else reaches it.
        EXPECT_EQ(listener.Messages().size(), 1u);
    }
}

const ListenerCase kListeners[] = {
    {"Decimal", [](const ListenerWindow& w) { return w.HandleText(); }, true},
    {"Quoted", [](const ListenerWindow& w) { return L"\"" + w.HandleText() + L"\""; }, true},
    {"NotANumber", [](const ListenerWindow&) { return std::wstring(L"abc"); }, false},
    {"NotAWindow", [](const ListenerWindow&) { return std::wstring(L"12345678"); }, false},
};

INSTANTIATE_TEST_SUITE_P(Table, Listener, ::testing::ValuesIn(kListeners),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
