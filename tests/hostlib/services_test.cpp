// Starting and stopping a service: a test service of ours (fixtures/service_fixture.c) installed
// through the service manager by each test, in the mode the test needs, and deleted afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "common/text.h"
#include "common/unique_handle.h"
#include "tests/hostlib/host_test.h"
#include "tests/support/trace_capture.h"

namespace ravlo::test {
namespace {

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// User and kernel time this process has used so far, in milliseconds.
long long ProcessorMilliseconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    // Joins the two 32-bit halves into one 64-bit count of 100 ns units.
    const auto units = [](const FILETIME& t) { return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (units(kernel) + units(user)) / 10000;
}

// The fixture service (or another program of that folder) installed under a fresh name with `mode`
// on its command line; stopped (or its process ended) and deleted when the test ends.
class InstalledService {
public:
    // Each instance installs its own service, so tests never share one, and the destructor always
    // removes it again.
    explicit InstalledService(const std::wstring& mode, const wchar_t* program = L"service_fixture.exe") {
        static std::atomic<unsigned> counter{0};
        // The process id and a per-process atomic counter keep names apart across test processes
        // and across instances. For example, the third instance in process 4242 is named
        // RavloTestService4242x2.
        name_ = L"RavloTestService" + std::to_wstring(GetCurrentProcessId()) + L"x" + std::to_wstring(counter++);
        manager_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        EXPECT_TRUE(manager_) << GetLastError();
        // The program path is quoted so blanks in the test folder survive. The service name and
        // the mode follow as separate arguments for the fixture program.
        const std::wstring command = L"\"" + BesideTestProgram(program) + L"\" " + name_ + L" " + mode;
        // Demand start means the service only runs when a test or the code under test starts it.
        // Its own process lets ProcessId find a process that can be ended.
        service_.reset(CreateServiceW(manager_.get(), name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                      command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(service_) << "CreateServiceW: " << GetLastError();
    }

    ~InstalledService() {
        // When creation failed, there is nothing to stop or delete.
        if (!service_) return;
        SERVICE_STATUS status{};
        // The result of the stop request is ignored: the wait below decides whether the process
        // must be ended.
        if (State() != SERVICE_STOPPED) ControlService(service_.get(), SERVICE_CONTROL_STOP, &status);
        if (!WaitForState(SERVICE_STOPPED, 3000)) {
            // It accepts no stop (the "stuck" mode): its process is ended instead.
            const unique_handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, ProcessId()));
            if (process) {
                TerminateProcess(process.get(), 0xDEAD);
                WaitForSingleObject(process.get(), 5000);
            }
        }
        // Deleting only marks the service. The entry stays until every handle to it is closed, so
        // this handle is released before the polling.
        EXPECT_TRUE(DeleteService(service_.get())) << GetLastError();
        service_.reset();
        // Polls up to 100 times 50 ms, about 5 s, until the name no longer opens.
        for (int i = 0; i < 100; ++i) {
            const unique_service_handle still(OpenServiceW(manager_.get(), name_.c_str(), SERVICE_QUERY_STATUS));
            if (!still) return;
            Sleep(50);
        }
        ADD_FAILURE() << "the test service was not deleted";
    }
    InstalledService(const InstalledService&) = delete;
    InstalledService& operator=(const InstalledService&) = delete;

    const std::wstring& Name() const { return name_; }

    DWORD State() const {
        SERVICE_STATUS status{};
        // Gives 0 when the query fails, which matches none of the SERVICE_* states, so
        // WaitForState keeps polling instead of matching.
        return QueryServiceStatus(service_.get(), &status) ? status.dwCurrentState : 0;
    }

    // Started by the test itself, not by the code under test.
    void Start() {
        // An ASSERT in a void helper returns only from Start, yet the failure still fails the
        // test.
        ASSERT_TRUE(StartServiceW(service_.get(), 0, nullptr)) << GetLastError();
        ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 5000));
    }

private:
    bool WaitForState(DWORD state, DWORD ms) const {
        // Polls every 50 ms. For ms=3000 that is at most 60 checks, and the check after the loop
        // still counts a state reached during the last sleep.
        for (DWORD waited = 0; waited < ms; waited += 50) {
            if (State() == state) return true;
            Sleep(50);
        }
        return State() == state;
    }
    DWORD ProcessId() const {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        // SC_STATUS_PROCESS_INFO fills a SERVICE_STATUS_PROCESS. Its process id is 0 for a stopped
        // service and on failure.
        return QueryServiceStatusEx(service_.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                    sizeof status, &needed)
                   ? status.dwProcessId
                   : 0;
    }

    std::wstring name_;
    // Members are destroyed in reverse order, so the service handle is closed before the manager
    // handle it came from.
    unique_service_handle manager_;
    unique_service_handle service_;
};

class Services : public HostTest {
protected:
    // Runs Lua_SCM with the service name through Quote and the action between single quotes,
    // exactly as given. The result comes back as text such as "true".
    std::string Scm(const InstalledService& service, const std::string& action) {
        return Value("return Lua_SCM(" + Quote(service.Name()) + ", '" + action + "')");
    }
    // Collects the trace lines the code under test writes, so tests can check its messages.
    TraceCapture trace_;
};

// A case name plus start and stop words, used to show that actions match in any letter case.
struct Spelling {
    const char* name;
    const char* start;
    const char* stop;
};

class ServiceActions : public Services, public ::testing::WithParamInterface<Spelling> {};

TEST_P(ServiceActions, StartReachesRunningAndStopReachesStopped) {
    InstalledService service(L"running");
    // A freshly installed demand-start service is stopped, so the start below really changes its
    // state.
    ASSERT_EQ(service.State(), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(Scm(service, GetParam().start), "true");
    // The state is read right after the call returns, so Lua_SCM must itself wait until the
    // service runs.
    EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(Scm(service, GetParam().stop), "true");
    EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_STOPPED));
}

const Spelling kSpellings[] = {
    {"LowerCase", "start", "stop"},
    {"UpperCase", "START", "STOP"},
    {"MixedCase", "Start", "sToP"},
};
INSTANTIATE_TEST_SUITE_P(Actions, ServiceActions, ::testing::ValuesIn(kSpellings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Services, AServiceAlreadyInTheStateIsDone) {
    InstalledService service(L"running");
    service.Start();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Scm(service, "start"), "true");
    // Starting a service that already runs must return at once, well under 1.5 s, not wait for
    // anything.
    EXPECT_LT(MillisecondsSince(start), 1500);
    EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(Scm(service, "stop"), "true");
    // A second stop on a stopped service still counts as success.
    EXPECT_EQ(Scm(service, "stop"), "true");
    EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(Services, AnUnknownActionFailsAndTouchesNothing) {
    InstalledService service(L"running");
    // Only start and stop are actions, so "restart" fails without touching the service.
    EXPECT_EQ(Scm(service, "restart"), "false");
    // The trace text is matched exactly as the code under test writes it.
    EXPECT_TRUE(trace_.Contains(L"Unknow Error in fun:Lua_SCM\r\n"));
    EXPECT_TRUE(trace_.Contains(L"qv err:"));
    EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_STOPPED));
    // With no second argument, the action is empty text and fails like any unknown action.
    EXPECT_EQ(Value("return Lua_SCM(" + Quote(service.Name()) + ")"), "false") << "a missing action is empty text";
    // The C++ text gives Lua the escape \0, so the action is start, NUL, x. It must fail rather
    // than be read as start.
    EXPECT_EQ(Value("return Lua_SCM(" + Quote(service.Name()) + ", 'start\\0x')"), "false") << "a NUL is refused";
    EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(Services, AServiceWhoseProgramIsMissingFailsToStart) {
    // Installing succeeds even though the program is absent, because only starting runs it.
    InstalledService service(L"running", L"ravlo-missing-service.exe");
    EXPECT_EQ(Scm(service, "start"), "false");
    // Error 2 is ERROR_FILE_NOT_FOUND, reported by the start attempt.
    EXPECT_TRUE(trace_.Contains(L"StartService failed!qv err:2\r\n"));
    EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(Services, AMissingServiceIsDone) {
    // A service that does not exist counts as done for both actions.
    EXPECT_EQ(Value("return Lua_SCM('RavloNoSuchService', 'start')"), "true");
    EXPECT_EQ(Value("return Lua_SCM('RavloNoSuchService', 'stop')"), "true");
}

// The service reports a wait hint of two minutes while it starts, and runs after 1 s: the wait
// does not sleep the whole hint.
TEST_F(Services, AHugeWaitHintDoesNotStallTheWait) {
    InstalledService service(L"slow 120000 1000");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Scm(service, "start"), "true");
    const long long ms = MillisecondsSince(start);
    // The 900 ms floor leaves slack for timer precision around the 1 s the service takes.
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 10000) << "sleeping the hint would take two minutes";
    EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_RUNNING));
}

// The service stays start-pending with a wait hint of 0: the wait gives up after its 30 s bound,
// and polls without keeping the processor busy meanwhile.
TEST_F(Services, AServiceThatNeverRunsEndsAtTheBoundWithoutSpinning) {
    // "stuck" keeps the service start-pending and refusing stop, so the destructor ends its
    // process.
    InstalledService service(L"stuck 0");
    const long long processorBefore = ProcessorMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Scm(service, "start"), "false");
    const long long ms = MillisecondsSince(start);
    // Processor time is measured across the whole call. Under 1000 ms over 30 s means the wait
    // polled instead of spinning.
    const long long processor = ProcessorMilliseconds() - processorBefore;
    EXPECT_GE(ms, 30000);
    // The 30 s bound plus 3 s of slack for polling and scheduling.
    EXPECT_LT(ms, 33000);
    EXPECT_LT(processor, 1000) << "processor time used while waiting " << ms << " ms";
    // Giving up leaves the service as it was: still start-pending, not stopped or ended.
    EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_START_PENDING));
    // States 2 and 4 are SERVICE_START_PENDING and SERVICE_RUNNING.
    EXPECT_TRUE(trace_.Contains(L"is in state 2, not 4, after 30 s: given up!"));
    std::printf("[ timing ] Lua_SCM on a service that never runs: %lld ms, %lld ms of processor time\n", ms, processor);
}

}  // namespace
}  // namespace ravlo::test
