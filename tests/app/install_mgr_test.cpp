/*
 * Unit tests of CInstallMgr against a TestEngine whose Lua globals are filled in beforehand by
 * RunLua or the Set* calls. The manager calls the VELLSE_* globals as hooks. While a hook runs it
 * holds a lock: calls from other threads wait, and nested calls on the same thread go through.
 * OnInstall also ends the tool processes it finds under global_install_path. Copies of
 * fixture_app.exe started with "sleep" act as the tools, and one started with "marker" acts as the
 * main application that LaunchMainApp starts.
 */
#include "app/install_mgr.h"

#include <windows.h>
#include <tlhelp32.h>

#include <lua.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/unique_handle.h"
#include "script/script_engine.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_capture.h"

namespace {

using ravlo::test::Exists;
using ravlo::test::MakeDirs;
using ravlo::test::ReadFileText;
using ravlo::test::RunLua;
using ravlo::test::ScratchDir;

// fixture_app.exe lies beside the test program; the copies the tests start are copies of it.
std::wstring FixtureApp() { return ravlo::test::BesideTestProgram(L"fixture_app.exe"); }

// Each wchar_t is cast to char, so only plain ASCII text comes through unchanged.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(InstallMgr, CallsTheHooksInOrderAndSkipsMissingOnes) {
    ravlo::test::TestEngine engine;
    ASSERT_TRUE(RunLua(engine, R"(
        order = {}
        local function hook(name) return function() order[#order + 1] = name end end
        VELLSE_BeforeInit = hook('init')
        VELLSE_BeforeInstall = hook('before')
        VELLSE_OnInstall = 5              -- not a function: skipped
        VELLSE_BeforeComplete = hook('complete')
        -- no VELLSE_AfterComplete
        global_install_path = 'C:\\does-not-exist'
    )").ok);
    ravlo::test::TraceCapture traces;
    CInstallMgr manager(engine);
    manager.BeforeInit();
    manager.BeforeInstall();
    manager.OnInstall();
    manager.BeforeComplete();
    manager.AfterComplete();
    // The number and the missing AfterComplete are skipped without stopping the rest; the install
    // folder does not exist, so the tool step finds nothing to end.
    EXPECT_EQ(RunLua(engine, "return table.concat(order, ',')").value, "init,before,complete");
    // The engine's own steps ran before the (skipped) install hook.
    EXPECT_TRUE(traces.Contains(L"qv HMenu1 ~!\r\n"));
}

TEST(InstallMgr, BeforeInstallReturnsBeforeOnInstallStartsOnAnotherThread) {
    ravlo::test::TestEngine engine;
    std::atomic<bool> entered{false};
    ravlo::test::RegisterSignal(engine, "signal_entered", entered);
    ASSERT_TRUE(RunLua(engine, R"(
        events = {}
        function VELLSE_BeforeInstall()
            events[#events + 1] = 'before:start'
            signal_entered()
            local t = os.clock()
            while os.clock() - t < 0.3 do end
            events[#events + 1] = 'before:end'
        end
        function VELLSE_OnInstall() events[#events + 1] = 'install' end
        global_install_path = 'C:\\does-not-exist'
    )").ok);
    CInstallMgr manager(engine);
    std::thread window([&] { manager.BeforeInstall(); });
    while (!entered) Sleep(1);
    // OnInstall is called only once BeforeInstall has signalled from inside its 0.3 s busy loop,
    // so 'install' can only follow 'before:end' if the call waits for the running hook.
    std::thread worker([&] { manager.OnInstall(); });
    window.join();
    worker.join();
    EXPECT_EQ(RunLua(engine, "return table.concat(events, ',')").value, "before:start,before:end,install");
}

TEST(InstallMgr, HookLockIsRecursive) {
    ravlo::test::TestEngine engine;
    // Static because a lambda passed to lua_register must have no captures to convert to a
    // lua_CFunction.
    static CInstallMgr* current;
    CInstallMgr manager(engine);
    current = &manager;
    // nested_hook calls AfterComplete from inside BeforeComplete, on the thread that already holds
    // the hook lock.
    lua_register(engine.State(), "nested_hook", [](lua_State*) -> int {
        current->AfterComplete();
        return 0;
    });
    ASSERT_TRUE(RunLua(engine, R"(
        done = ''
        function VELLSE_BeforeComplete() nested_hook() done = done .. 'outer' end
        function VELLSE_AfterComplete() done = done .. 'inner,' end
    )").ok);
    manager.BeforeComplete();  // would deadlock with a plain mutex
    // The nested hook finishes before the outer one appends, hence 'inner,' comes first.
    EXPECT_EQ(engine.GetGlobalString("done"), L"inner,outer");
}

// Start runs a copy with "sleep" so it waits until it is ended; a failed start is reported through
// EXPECT and yields an empty handle, since pi starts zeroed.
class ToolProcesses : public ::testing::Test {
protected:
    struct Tool {
        std::wstring relativePath;
        bool killed;
    };

    ravlo::unique_handle Start(const std::wstring& exe) {
        std::wstring commandLine = L"\"" + exe + L"\" sleep";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        return ravlo::unique_handle(pi.hProcess);
    }
};

TEST_F(ToolProcesses, OnlyExecutablesDirectlyInToolFoldersWithLowerCaseExeAreEnded) {
    ScratchDir install(L"tools");
    const Tool tools[] = {
        {L"Tools\\A\\a.exe", true},          // a tool: ended
        {L"Tools\\A\\b.EXE", false},         // extension must be exactly ".exe"
        {L"Tools\\B\\sub\\c.exe", false},    // deeper than the first level
        {L"Tools\\top.exe", false},          // directly in the tools folder
        {L"Other\\d.exe", false},            // outside the tools folder
    };
    std::vector<ravlo::unique_handle> processes;
    for (const Tool& tool : tools) {
        const std::wstring path = install / tool.relativePath;
        MakeDirs(path.substr(0, path.find_last_of(L'\\')));
        ASSERT_TRUE(CopyFileW(FixtureApp().c_str(), path.c_str(), FALSE));
        processes.push_back(Start(path));
    }
    // A second process with a tool's image name, started from elsewhere, is ended as well.
    MakeDirs(install / L"elsewhere");
    // A.EXE differs from the tool a.exe only in case, yet it is ended, so the running-process
    // match ignores case while the folder scan requires ".exe" exactly.
    ASSERT_TRUE(CopyFileW(FixtureApp().c_str(), (install / L"elsewhere\\A.EXE").c_str(), FALSE));
    ravlo::unique_handle sameName = Start(install / L"elsewhere\\A.EXE");

    ravlo::test::TestEngine engine;
    engine.SetGlobalString("global_install_path", install.Path());
    CInstallMgr manager(engine);
    // No hooks are defined, so OnInstall runs only its own steps, among them the tool step over
    // global_install_path.
    manager.OnInstall();

    for (size_t i = 0; i < processes.size(); ++i) {
        // Processes that must end get 5 s; the others are given 300 ms to show they were left
        // running.
        const DWORD wait = WaitForSingleObject(processes[i].get(), tools[i].killed ? 5000 : 300);
        DWORD code = 0;
        GetExitCodeProcess(processes[i].get(), &code);
        if (tools[i].killed) {
            EXPECT_EQ(wait, WAIT_OBJECT_0) << Narrow(tools[i].relativePath);
            // kToolProcessExitCode is the exit code the manager ends tools with, so a process that
            // ended some other way does not pass here.
            EXPECT_EQ(code, kToolProcessExitCode) << Narrow(tools[i].relativePath);
        } else {
            EXPECT_EQ(wait, static_cast<DWORD>(WAIT_TIMEOUT)) << Narrow(tools[i].relativePath);
            // Processes that were left running are ended here so they do not outlive the test.
            TerminateProcess(processes[i].get(), 0);
        }
    }
    ASSERT_EQ(WaitForSingleObject(sameName.get(), 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(sameName.get(), &code);
    EXPECT_EQ(code, kToolProcessExitCode);
}

// A running process whose image is `path` (compared without case), opened for waiting; none
// once it has ended.
ravlo::unique_handle OpenProcessOfImage(const std::wstring& path) {
    const ravlo::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // Processes that cannot be opened with these rights are skipped; the first whose full image
    // path matches is returned, opened with SYNCHRONIZE so it can be waited on.
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        ravlo::unique_handle process(
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process) continue;
        wchar_t image[MAX_PATH];
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameW(process.get(), 0, image, &size) && _wcsicmp(image, path.c_str()) == 0)
            return process;
    }
    return ravlo::unique_handle();
}

TEST(InstallMgr, LaunchMainAppExpandsThePathAndPassesParameters) {
    ScratchDir install(L"launch");
    ASSERT_TRUE(CopyFileW(FixtureApp().c_str(), (install / L"Ravlo.exe").c_str(), FALSE));
    SetEnvironmentVariableW(L"RAVLO_TEST_INSTALL", install.Path().c_str());
    const std::wstring marker = install / L"started.txt";

    ravlo::test::TestEngine engine;
    // The folder is a %...% reference to a variable set in this process just above, so the
    // application can only be found if LaunchMainApp expands it.
    engine.SetGlobalString("global_install_path", L"%RAVLO_TEST_INSTALL%");
    engine.SetGlobalString("global_main_app_name", L"Ravlo.exe");
    // fixture_app's marker mode writes its full command line to the path that follows "marker".
    engine.SetGlobalString("global_start_parameter", L"marker " + marker);
    engine.SetGlobalBool("global_startuseexplorer_level", false);
    CInstallMgr manager(engine);
    manager.LaunchMainApp();
    // The application renames its marker into place once it is written; it is read once the
    // application (found by its image path) has ended.
    for (int i = 0; i < 100 && !Exists(marker); ++i) Sleep(50);
    // 100 polls of 50 ms give the 5 s the message names.
    ASSERT_TRUE(Exists(marker)) << "the application did not start within 5 s";
    // The application may have ended already; then no handle is found and its exit code is not
    // checked.
    const ravlo::unique_handle app = OpenProcessOfImage(install / L"Ravlo.exe");
    if (app) {
        ASSERT_EQ(WaitForSingleObject(app.get(), 5000), WAIT_OBJECT_0) << "the application did not end";
        DWORD code = 0;
        GetExitCodeProcess(app.get(), &code);
        EXPECT_EQ(code, 0u) << "the application could not write its marker completely";
    }
    const std::string commandLine = ReadFileText(marker);
    EXPECT_NE(commandLine.find("Ravlo.exe"), std::string::npos) << commandLine;
    // The start parameters must reach the command line unchanged.
    EXPECT_NE(commandLine.find("marker " + Narrow(marker)), std::string::npos) << commandLine;
}

}  // namespace
