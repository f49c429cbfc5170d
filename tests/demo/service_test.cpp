// RavloSrv.exe: installed, started, stopped and deleted, as the service manager sees it.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <vector>

#include "common/unique_handle.h"
#include "tests/demo/product_support.h"
#include "tests/support/scratch_dir.h"

namespace ravlo::test {
namespace {

// Service name that every helper and test opens; the install option is expected to create the
// service under exactly this name.
const wchar_t kService[] = L"WqRavloSvc";

// Opens the service manager with connect rights only, then this service with the requested access.
// An empty handle comes back when either open fails, so callers can test the result as a bool and
// read GetLastError.
unique_service_handle OpenService(DWORD access) {
    unique_service_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return unique_service_handle();
    return unique_service_handle(OpenServiceW(manager.get(), kService, access));
}

// Returns the current state, or 0 when the query fails. No SERVICE_* state is 0, so a polled
// comparison with SERVICE_STOPPED or SERVICE_RUNNING simply stays false.
DWORD StateOf(SC_HANDLE service) {
    SERVICE_STATUS status{};
    return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

// Walks a process snapshot and compares each executable name case-insensitively, so any process
// with that file name counts, wherever it was started from.
bool ProcessRunning(const wchar_t* exeName) {
    unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        if (lstrcmpiW(entry.szExeFile, exeName) == 0) return true;
    return false;
}

class RavloService : public ::testing::Test {
protected:
    void SetUp() override {
        // The service runs a copy, so the built file is never held by a running service.
        exe_ = dir_ / L"RavloSrv.exe";
        ASSERT_TRUE(CopyFileW(PayloadFile(L"RavloSrv.exe").c_str(), exe_.c_str(), FALSE));
    }
    // Runs after every test, passed or failed. It stops and deletes the service when it can be
    // opened, ignoring both results because the test may already have done either. It then waits
    // up to 10 s for each RavloSrv.exe process to end.
    void TearDown() override {
        if (unique_service_handle service = OpenService(SERVICE_STOP | DELETE | SERVICE_QUERY_STATUS)) {
            SERVICE_STATUS status;
            ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
            DeleteService(service.get());
        }
        WaitUntil([] { return !ProcessRunning(L"RavloSrv.exe"); }, 10000);
    }
    // Quotes the copied path so that spaces in the scratch directory survive, then appends the
    // option; only the exit code is kept.
    DWORD Run(const wchar_t* option) { return RunProgram(L"\"" + exe_ + L"\" " + option).exitCode; }

    ScratchDir dir_{L"svc"};
    std::wstring exe_;
};

TEST_F(RavloService, InstallCreatesAnAutomaticServiceAndStartsIt) {
    ASSERT_EQ(Run(L"--install"), 0u);
    unique_service_handle service = OpenService(SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
    ASSERT_TRUE(service) << "the service does not exist: " << GetLastError();
    // 8192 bytes hold the structure plus its strings; if more were needed the query fails, and the
    // ASSERT reports that.
    std::vector<BYTE> buffer(8192);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigW(service.get(), config, static_cast<DWORD>(buffer.size()), &needed));
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    // Masked so that extra service type bits do not matter.
    EXPECT_EQ(config->dwServiceType & SERVICE_WIN32_OWN_PROCESS, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(std::wstring(config->lpBinaryPathName), L"\"" + exe_ + L"\"");
    EXPECT_EQ(StateOf(service.get()), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_TRUE(ProcessRunning(L"RavloSrv.exe"));
}

TEST_F(RavloService, TheServiceAnswersAStopRequest) {
    ASSERT_EQ(Run(L"--install"), 0u);
    unique_service_handle service = OpenService(SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_START);
    ASSERT_TRUE(service);
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_TRUE(WaitUntil([&] { return StateOf(service.get()) == SERVICE_STOPPED; }, 10000));
    EXPECT_TRUE(WaitUntil([] { return !ProcessRunning(L"RavloSrv.exe"); }, 10000)) << "the service process did not end";
    // It can be started again: the program is a service, not a one-shot.
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    EXPECT_TRUE(WaitUntil([&] { return StateOf(service.get()) == SERVICE_RUNNING; }, 10000));
}

TEST_F(RavloService, UninstallStopsAndDeletesIt) {
    ASSERT_EQ(Run(L"--install"), 0u);
    ASSERT_EQ(Run(L"--uninstall"), 0u);
    EXPECT_TRUE(WaitUntil([] { return !ProcessRunning(L"RavloSrv.exe"); }, 10000)) << "the service still runs";
    // Deletion completes only once no handles to the service remain open, so the test polls until
    // opening fails.
    EXPECT_TRUE(WaitUntil([] { return !OpenService(SERVICE_QUERY_STATUS); }, 10000)) << "the service still exists";
    EXPECT_EQ(Run(L"--uninstall"), 0u) << "nothing left to remove is no failure";
}

TEST_F(RavloService, InstallingTwiceKeepsOneRunningService) {
    ASSERT_EQ(Run(L"--install"), 0u);
    // A second install must also exit with 0 and leave the service running.
    ASSERT_EQ(Run(L"--install"), 0u);
    unique_service_handle service = OpenService(SERVICE_QUERY_STATUS);
    ASSERT_TRUE(service);
    EXPECT_EQ(StateOf(service.get()), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(RavloService, StartedByHandItRefusesToRunAndAnUnknownOptionIsRefused) {
    // With no option the program was not started by the service manager, so it exits with 1. A
    // misspelled option also gives 1, and neither call creates the service.
    EXPECT_EQ(Run(L""), 1u);
    EXPECT_EQ(Run(L"--instal"), 1u);
    EXPECT_FALSE(OpenService(SERVICE_QUERY_STATUS));
}

}  // namespace
}  // namespace ravlo::test
