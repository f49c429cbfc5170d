// Finding, ending and inspecting processes, the installer's privileges and the end of the session:
// real programs of ours (fixtures/proc_fixture.c) started under names each test chooses, with
// top-level windows that record every message they receive.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/unique_handle.h"
#include "hostlib/process_toolhelp.h"
#include "tests/hostlib/host_test.h"
#include "tests/support/trace_capture.h"

namespace ravlo::test {
namespace {

constexpr DWORD kClosedItself = 10;        // proc_fixture's exit code once its window has closed
constexpr UINT kSentinel = WM_APP + 0x99;  // posted by a test after the code under test posted

// One message as a fixture window recorded it.
struct Recorded {
    UINT message;
    unsigned wParam;
    long lParam;
    bool operator==(const Recorded& other) const {
        return message == other.message && wParam == other.wParam && lParam == other.lParam;
    }
};

std::ostream& operator<<(std::ostream& out, const Recorded& m) {
    return out << "{" << m.message << ", " << m.wParam << ", " << m.lParam << "}";
}

// The messages a window recorded into `log` from byte `from` on.
std::vector<Recorded> ReadRecord(const std::wstring& log, size_t from = 0) {
    const std::string text = ReadFileText(log);
    std::istringstream lines(from < text.size() ? text.substr(from) : std::string());
    std::vector<Recorded> messages;
    Recorded m{};
    while (lines >> m.message >> m.wParam >> m.lParam) messages.push_back(m);
    return messages;
}

bool Holds(const std::vector<Recorded>& messages, const Recorded& wanted) {
    for (const Recorded& m : messages)
        if (m == wanted) return true;
    return false;
}

size_t FileSize(const std::wstring& path) { return ReadFileText(path).size(); }

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A program of ours started for one test; terminated when the test ends if it still runs.
class Program {
public:
    Program(const std::wstring& exe, const std::wstring& arguments) {
        std::wstring command = L"\"" + exe + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info)) {
            ADD_FAILURE() << "cannot start " << WideToUtf8(exe) << ": " << GetLastError();
            return;
        }
        CloseHandle(info.hThread);
        process_.reset(info.hProcess);
        id_ = info.dwProcessId;
    }
    ~Program() {
        if (process_ && !Ended()) {
            TerminateProcess(process_.get(), 0xDEAD);
            WaitForSingleObject(process_.get(), 5000);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    DWORD Id() const { return id_; }
    bool Ended(DWORD waitMs = 0) const { return WaitForSingleObject(process_.get(), waitMs) == WAIT_OBJECT_0; }
    DWORD ExitCode() const {
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }
    // Waits for the end and lets the process object go, until its id names no process any more
    // (Wine keeps the object of an ended process for about half a second).
    void WaitAndForget() {
        EXPECT_TRUE(Ended(10000));
        process_.reset();
        for (int i = 0; i < 100; ++i) {
            const unique_handle still(OpenProcess(SYNCHRONIZE, FALSE, id_));
            if (!still && GetLastError() == ERROR_INVALID_PARAMETER) return;
            Sleep(50);
        }
        ADD_FAILURE() << "process " << id_ << " is still there";
    }

private:
    unique_handle process_;
    DWORD id_ = 0;
};

HWND WaitForWindow(const std::wstring& className) {
    for (int i = 0; i < 500; ++i) {
        if (HWND window = FindWindowW(className.c_str(), nullptr)) return window;
        Sleep(20);
    }
    ADD_FAILURE() << "no window of class " << WideToUtf8(className);
    return nullptr;
}

// What `window` recorded into `log` from byte `from` up to a sentinel this test posts now: the
// messages were posted before the sentinel, and posted messages arrive in order.
std::vector<Recorded> RecordedUpToSentinel(HWND window, const std::wstring& log, size_t from) {
    EXPECT_TRUE(PostMessageW(window, kSentinel, 0, 0));
    for (int i = 0; i < 500; ++i) {
        std::vector<Recorded> messages = ReadRecord(log, from);
        for (size_t at = 0; at < messages.size(); ++at) {
            if (messages[at].message != kSentinel) continue;
            messages.resize(at);
            return messages;
        }
        Sleep(20);
    }
    ADD_FAILURE() << "the window never recorded the sentinel";
    return {};
}

class Processes : public HostTest {
protected:
    // A copy of the fixture program under `name` in the scratch folder, so that no other
    // process (least of all one of Wine's) has the image name a test looks for.
    std::wstring FixtureNamed(const std::wstring& name) {
        const std::wstring copy = Path(name);
        EXPECT_TRUE(CopyFileW(BesideTestProgram(L"proc_fixture.exe").c_str(), copy.c_str(), FALSE)) << GetLastError();
        return copy;
    }
    // Arguments for a window of class `className` recording into Path(className + ".log").
    std::wstring WindowArguments(const wchar_t* mode, const std::wstring& className) {
        return std::wstring(mode) + L" " + className + L" \"" + Log(className) + L"\"";
    }
    std::wstring Log(const std::wstring& className) { return Path(className + L".log"); }

    // The numbers a Lua expression gives, as text, sorted.
    std::multiset<std::string> Numbers(const std::string& expression) {
        std::istringstream words(Value("local all = {" + expression + "} table.sort(all) return table.concat(all, ' ')"));
        std::multiset<std::string> numbers;
        for (std::string word; words >> word;) numbers.insert(word);
        return numbers;
    }

    TraceCapture trace_;
};

// ---- finding processes ----

TEST_F(Processes, GetProcessIdGivesEveryCopyOfTheImageInAnyCase) {
    const std::wstring exe = FixtureNamed(L"RAVLOTWIN.EXE");
    Program first(exe, L"sleep");
    Program second(exe, L"sleep");
    const std::multiset<std::string> both{std::to_string(first.Id()), std::to_string(second.Id())};

    EXPECT_EQ(Numbers("Lua_GetProcessId('ravlotwin.exe')"), both);
    EXPECT_EQ(Numbers("Lua_GetProcessId('RavloTwin.Exe')"), both);
    EXPECT_EQ(Numbers("Lua_GetProcessId('ignored.exe', 'ravlotwin.exe')"), both) << "the last argument names the image";
    EXPECT_EQ(Value("return select('#', Lua_GetProcessId('ravlotwin')) .. ' ' .. Lua_GetProcessId('ravlotwin')"), "1 -1")
        << "a name no image has gives the one number -1";
}

TEST_F(Processes, GetImagePathByPidGivesTheImagePathWithADriveLetter) {
    const std::wstring exe = FixtureNamed(L"RavloWhere.exe");
    Program where(exe, L"sleep");
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);

    const std::string ownPath = Value("return Lua_GetImagePathByPid(" + std::to_string(GetCurrentProcessId()) + ")");
    EXPECT_EQ(CompareStringOrdinal(Utf8ToWide(ownPath.c_str()).c_str(), -1, own, -1, TRUE), CSTR_EQUAL)
        << ownPath << " is not " << WideToUtf8(own);
    ASSERT_GE(ownPath.size(), 3u);
    EXPECT_EQ(ownPath.substr(1, 2), ":\\");

    const std::string started = Value("return Lua_GetImagePathByPid('ignored', " + std::to_string(where.Id()) + ")");
    EXPECT_EQ(CompareStringOrdinal(Utf8ToWide(started.c_str()).c_str(), -1, exe.c_str(), -1, TRUE), CSTR_EQUAL)
        << started << " is not " << WideToUtf8(exe) << " (the last argument is the id)";

    Program gone(exe, L"no-such-mode");  // ends at once
    gone.WaitAndForget();
    for (const DWORD id : {DWORD{0}, gone.Id(), DWORD{0x7FFFFFF0}}) {
        EXPECT_EQ(Value("return select('#', Lua_GetImagePathByPid(" + std::to_string(id) + "))"), "0")
            << "id " << id << " names no process: no value";
    }
}

// ---- ending processes ----

// A program that closes on WM_CLOSE is ended through its windows, without being terminated: its
// exit code is its own.
struct EndCase {
    const char* name;
    const char* call;  // %ID% is the process id
};

class TaskKillEnds : public Processes, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TaskKillEnds, TheProcessThroughItsWindows) {
    const std::wstring exe = FixtureNamed(L"RavloSolo.exe");
    Program solo(exe, WindowArguments(L"window", L"RavloSolo"));
    ASSERT_TRUE(WaitForWindow(L"RavloSolo"));
    std::string call = GetParam().call;
    const size_t at = call.find("%ID%");
    if (at != std::string::npos) call.replace(at, 4, std::to_string(solo.Id()));

    EXPECT_EQ(Value("return " + call), "true");
    EXPECT_TRUE(solo.Ended()) << "ended when the call returns";
    EXPECT_EQ(solo.ExitCode(), kClosedItself) << "closed by its window, not terminated";
    const std::vector<Recorded> record = ReadRecord(Log(L"RavloSolo"));
    EXPECT_TRUE(Holds(record, {WM_SYSCOMMAND, SC_CLOSE, 0}));
}

const EndCase kEndCases[] = {
    {"TaskKillById", "Lua_TaskKill(%ID%, nil)"},
    {"TaskKillByIdAsText", "Lua_TaskKill('%ID%', nil)"},
    {"TaskKillByNameInAnotherCase", "Lua_TaskKill('ravlosolo.EXE', nil)"},
    {"KillAllTaskByNameById", "Lua_KillAllTaskByName(%ID%)"},
};
INSTANTIATE_TEST_SUITE_P(Calls, TaskKillEnds, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Processes, KillAllTaskByNameEndsOneCopyPerCall) {
    const std::wstring exe = FixtureNamed(L"RavloPair.exe");
    Program a(exe, WindowArguments(L"window", L"RavloPairA"));
    Program b(exe, WindowArguments(L"window", L"RavloPairB"));
    ASSERT_TRUE(WaitForWindow(L"RavloPairA"));
    ASSERT_TRUE(WaitForWindow(L"RavloPairB"));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Value("return Lua_KillAllTaskByName('ravlopair.exe')"), "true");
    const long long ms = MillisecondsSince(start);
    EXPECT_NE(a.Ended(), b.Ended()) << "exactly one copy ends";
    EXPECT_EQ((a.Ended() ? a : b).ExitCode(), kClosedItself);
    std::printf("[ timing ] Lua_KillAllTaskByName, program that closes on WM_CLOSE: %lld ms\n", ms);

    EXPECT_EQ(Value("return Lua_KillAllTaskByName('ravlopair.exe')"), "true");
    EXPECT_TRUE(a.Ended() && b.Ended()) << "the second call ends the other copy";
    EXPECT_EQ(Value("return Lua_KillAllTaskByName('ravlopair.exe')"), "true") << "none is left";
}

TEST_F(Processes, AProgramThatIgnoresClosingIsTerminatedBetweenTheTwoWaits) {
    const std::wstring exe = FixtureNamed(L"RavloMule.exe");
    Program mule(exe, WindowArguments(L"stubborn", L"RavloMule"));
    ASSERT_TRUE(WaitForWindow(L"RavloMule"));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Value("return Lua_KillAllTaskByName('RavloMule.exe')"), "true");
    const long long ms = MillisecondsSince(start);
    EXPECT_TRUE(mule.Ended());
    EXPECT_EQ(mule.ExitCode(), 0u) << "terminated with exit code 0";
    EXPECT_GE(ms, 2900) << "the first wait of 3 s gave it time to close";
    EXPECT_LT(ms, 6500) << "the two waits of 3 s bound the call";
    const std::vector<Recorded> record = ReadRecord(Log(L"RavloMule"));
    EXPECT_TRUE(Holds(record, {WM_SYSCOMMAND, SC_CLOSE, 0}));
    EXPECT_TRUE(Holds(record, {WM_CLOSE, 0, 0}));
    std::printf("[ timing ] Lua_KillAllTaskByName, program that must be terminated: %lld ms\n", ms);
}

// Calls that find nothing to end succeed at once and leave a bystander running.
class NothingToEnd : public Processes, public ::testing::WithParamInterface<EndCase> {};

TEST_P(NothingToEnd, IsDoneAtOnce) {
    const std::wstring exe = FixtureNamed(L"RavloBystander.exe");
    Program bystander(exe, L"sleep");
    Program gone(exe, L"no-such-mode");  // ends at once
    gone.WaitAndForget();
    std::string call = GetParam().call;
    const size_t at = call.find("%ID%");
    if (at != std::string::npos) call.replace(at, 4, std::to_string(gone.Id()));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Value("return " + call), "true");
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_FALSE(bystander.Ended(100));
}

const EndCase kNothingCases[] = {
    {"TaskKillOfIdZero", "Lua_TaskKill(0, nil)"},
    {"TaskKillOfAnEndedId", "Lua_TaskKill(%ID%, nil)"},
    {"TaskKillOfAMissingName", "Lua_TaskKill('ravlo-nothing.exe', nil)"},
    {"KillAllTaskByNameOfIdZero", "Lua_KillAllTaskByName(0)"},
    {"KillAllTaskByNameOfAnEndedId", "Lua_KillAllTaskByName(%ID%)"},
    {"KillAllTaskByNameOfAMissingName", "Lua_KillAllTaskByName('ravlo-nothing.exe')"},
};
INSTANTIATE_TEST_SUITE_P(Calls, NothingToEnd, ::testing::ValuesIn(kNothingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A name with a NUL inside would be compared only up to the NUL, and so name the running program.
TEST_F(Processes, NamesWithANulAreRefused) {
    const std::wstring exe = FixtureNamed(L"RavloNul.exe");
    Program running(exe, L"sleep");
    EXPECT_EQ(Value("return Lua_KillAllTaskByName('RavloNul.exe\\0.txt')"), "false");
    EXPECT_EQ(Value("return Lua_TaskKill('RavloNul.exe\\0.txt', nil)"), "false");
    EXPECT_EQ(Value("return Lua_TaskKill(0, 'RavloNul\\0Window')"), "false");
    EXPECT_EQ(Value("return Lua_GetProcessId('RavloNul.exe\\0.txt')"), "-1");
    EXPECT_FALSE(running.Ended(100));
    EXPECT_TRUE(trace_.Contains(L"Fun:Lua_KillAllTaskByName, Description:argument 1 holds a NUL character, refused!"));
}

// ---- the window step of Lua_TaskKill ----

struct WindowStepCase {
    const char* name;
    const char* arguments;  // after the process id 0; %CLASS% is the window's class
    Recorded posted;
    bool closes;  // the posted message closes the window (and ends its program)
};

class TaskKillWindowStep : public Processes, public ::testing::WithParamInterface<WindowStepCase> {};

TEST_P(TaskKillWindowStep, PostsTheMessageToTheWindowOfTheClass) {
    const WindowStepCase& row = GetParam();
    const std::wstring exe = FixtureNamed(L"RavloPost.exe");
    Program post(exe, WindowArguments(L"window", L"RavloPost"));
    const HWND window = WaitForWindow(L"RavloPost");
    ASSERT_TRUE(window);
    const size_t before = FileSize(Log(L"RavloPost"));
    std::string arguments = row.arguments;
    const size_t at = arguments.find("%CLASS%");
    if (at != std::string::npos) arguments.replace(at, 7, "'RavloPost'");

    // Process id 0: the process step touches nothing, so whatever reaches the window was posted by
    // the window step.
    EXPECT_EQ(Value("return Lua_TaskKill(0" + arguments + ")"), "true");
    if (row.closes) {
        ASSERT_TRUE(post.Ended(5000));
        EXPECT_EQ(post.ExitCode(), kClosedItself);
        EXPECT_TRUE(Holds(ReadRecord(Log(L"RavloPost"), before), row.posted));
        return;
    }
    EXPECT_TRUE(Holds(RecordedUpToSentinel(window, Log(L"RavloPost"), before), row.posted));
    EXPECT_FALSE(post.Ended());
}

const WindowStepCase kWindowSteps[] = {
    {"ExplicitNilMessageIsSysCommandClose", ", %CLASS%, nil", {WM_SYSCOMMAND, SC_CLOSE, 0}, true},
    {"ExplicitMessage", ", %CLASS%, 0x8005, 7, -9", {0x8005, 7, -9}, false},
    {"MessageAsNumericText", ", %CLASS%, '32774', '8', '9'", {32774, 8, 9}, false},
    {"MissingMessageCountsAsGivenAndReadsAsZero", ", %CLASS%", {WM_NULL, 0, 0}, false},
};
INSTANTIATE_TEST_SUITE_P(Arguments, TaskKillWindowStep, ::testing::ValuesIn(kWindowSteps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Processes, TaskKillWithAnExplicitNilClassPostsNothing) {
    const std::wstring exe = FixtureNamed(L"RavloQuiet.exe");
    Program quiet(exe, WindowArguments(L"window", L"RavloQuiet"));
    const HWND window = WaitForWindow(L"RavloQuiet");
    ASSERT_TRUE(window);
    const size_t before = FileSize(Log(L"RavloQuiet"));

    EXPECT_EQ(Value("return Lua_TaskKill(0, nil, 0x8005, 1, 2)"), "true");
    for (const Recorded& m : RecordedUpToSentinel(window, Log(L"RavloQuiet"), before)) {
        EXPECT_NE(m.message, 0x8005u) << m;
        EXPECT_NE(m.message, static_cast<UINT>(WM_SYSCOMMAND)) << m;
    }
    EXPECT_FALSE(quiet.Ended());
}

// A class that names no window (a missing class reads as empty text) still makes the post: to the
// null window, that is into the calling thread's own queue.
TEST_F(Processes, TaskKillWithoutAWindowOfTheClassPostsIntoTheCallersQueue) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    const HWND threadMessages = reinterpret_cast<HWND>(-1);

    EXPECT_EQ(Value("return Lua_TaskKill(0)"), "true");
    ASSERT_TRUE(PeekMessageW(&message, threadMessages, 0, 0, PM_REMOVE)) << "the missing class counts as given";
    EXPECT_EQ(message.message, static_cast<UINT>(WM_NULL));

    EXPECT_EQ(Value("return Lua_TaskKill(0, 'RavloNoSuchClass', nil)"), "true");
    ASSERT_TRUE(PeekMessageW(&message, threadMessages, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(SC_CLOSE));

    EXPECT_EQ(Value("return Lua_TaskKill(0, nil)"), "true");
    EXPECT_FALSE(PeekMessageW(&message, threadMessages, 0, 0, PM_REMOVE)) << "an explicit nil skips the post";
}

// ---- device paths ----

std::optional<std::vector<DriveDevice>> FakeDrives() {
    return std::vector<DriveDevice>{
        {L"C:", L"\\Device\\HarddiskVolume1"},
        {L"D:", L"\\Device\\HarddiskVolume12"},
        {L"Z:", L"\\Device\\LanmanRedirector\\;Z:0000000000012345\\fileserver\\public"},
    };
}

std::optional<std::vector<DriveDevice>> NoDrives() { return std::nullopt; }

struct DevicePathCase {
    const char* name;
    const wchar_t* device;
    const wchar_t* dos;
};

class DevicePath : public ::testing::TestWithParam<DevicePathCase> {};

TEST_P(DevicePath, BecomesAWin32Path) {
    CProcessToolHelp processes(&FakeDrives);
    std::wstring path = GetParam().device;
    EXPECT_TRUE(processes.DevicePathToDosPath(path));
    EXPECT_EQ(WideToUtf8(path), WideToUtf8(GetParam().dos));
}

const DevicePathCase kDevicePaths[] = {
    {"DriveDevice", L"\\Device\\HarddiskVolume1\\Program Files\\x.exe", L"C:\\Program Files\\x.exe"},
    {"LongerDeviceName", L"\\Device\\HarddiskVolume12\\a.exe", L"D:\\a.exe"},
    {"DeviceNamesCompareExactly", L"\\device\\harddiskvolume1\\x.exe",
     L"\\\\?\\GLOBALROOT\\device\\harddiskvolume1\\x.exe"},
    {"MupIsUnc", L"\\Device\\Mup\\server\\share\\dir\\x.exe", L"\\\\server\\share\\dir\\x.exe"},
    {"RedirectorWithDriveIsUnc", L"\\Device\\LanmanRedirector\\;Z:0000000000012345\\fileserver\\public\\x.exe",
     L"\\\\fileserver\\public\\x.exe"},
    {"MupWithSessionPartsIsUnc", L"\\Device\\Mup\\;LanmanRedirector\\;Z:00000000000003e7\\srv\\share\\x.exe",
     L"\\\\srv\\share\\x.exe"},
    {"OtherDeviceStaysWhole", L"\\Device\\VhdDisk7\\tools\\x.exe", L"\\\\?\\GLOBALROOT\\Device\\VhdDisk7\\tools\\x.exe"},
    {"FewerThanThreeBackslashes", L"\\Device\\HarddiskVolume1", L"\\Device\\HarddiskVolume1"},
    {"DrivePath", L"C:\\x.exe", L"C:\\x.exe"},
    {"DrivePathWithThreeBackslashes", L"C:\\Program Files\\Ravlo\\x.exe", L"C:\\Program Files\\Ravlo\\x.exe"},
    {"UncPath", L"\\\\server\\share\\x.exe", L"\\\\server\\share\\x.exe"},
};
INSTANTIATE_TEST_SUITE_P(Paths, DevicePath, ::testing::ValuesIn(kDevicePaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DevicePathWithoutDrives, FailsAndLeavesThePath) {
    CProcessToolHelp processes(&NoDrives);
    std::wstring path = L"\\Device\\HarddiskVolume1\\x.exe";
    EXPECT_FALSE(processes.DevicePathToDosPath(path));
    EXPECT_EQ(WideToUtf8(path), "\\Device\\HarddiskVolume1\\x.exe");
}

// The platform's drives: this program's own image in device form comes back as the path it was
// started from.
TEST(DevicePathOfThePlatform, IsTheModulePath) {
    wchar_t device[MAX_PATH];
    const DWORD length = K32GetProcessImageFileNameW(GetCurrentProcess(), device, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_EQ(std::wstring(device, 8), L"\\Device\\");
    std::wstring path(device, length);
    CProcessToolHelp processes;
    EXPECT_TRUE(processes.DevicePathToDosPath(path));
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    EXPECT_EQ(CompareStringOrdinal(path.c_str(), -1, own, -1, TRUE), CSTR_EQUAL) << WideToUtf8(path);
}

// ---- privileges and the end of the session ----

// The attributes of a privilege in this process's token; 0xFFFFFFFF when the token lacks it.
DWORD PrivilegeAttributes(const wchar_t* name) {
    LUID luid{};
    unique_handle token;
    if (!LookupPrivilegeValueW(nullptr, name, &luid) || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return 0xFFFFFFFF;
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenPrivileges, buffer.data(), size, &size)) return 0xFFFFFFFF;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID& held = privileges->Privileges[i].Luid;
        if (held.LowPart == luid.LowPart && held.HighPart == luid.HighPart) return privileges->Privileges[i].Attributes;
    }
    return 0xFFFFFFFF;
}

class Privileges : public HostTest {
protected:
    TraceCapture trace_;
};

TEST_F(Privileges, EnablePrivilegeSwitchesThePrivilegeOfTheToken) {
    ASSERT_NE(PrivilegeAttributes(SE_SHUTDOWN_NAME), 0xFFFFFFFFu) << "the token holds the shutdown privilege";
    EXPECT_EQ(Value("return Lua_EnablePrivilege('SeShutdownPrivilege', true)"), "true");
    EXPECT_TRUE(PrivilegeAttributes(SE_SHUTDOWN_NAME) & SE_PRIVILEGE_ENABLED);
    EXPECT_EQ(Value("return Lua_EnablePrivilege('SeShutdownPrivilege', false)"), "true");
    EXPECT_FALSE(PrivilegeAttributes(SE_SHUTDOWN_NAME) & SE_PRIVILEGE_ENABLED);
    EXPECT_EQ(Value("return Lua_EnablePrivilege('ignored', 'SeShutdownPrivilege', 1)"), "true")
        << "the last two arguments count";
    EXPECT_TRUE(PrivilegeAttributes(SE_SHUTDOWN_NAME) & SE_PRIVILEGE_ENABLED);
    EXPECT_FALSE(trace_.Contains(L"failed!"));
}

TEST_F(Privileges, AnUnknownPrivilegeFails) {
    EXPECT_EQ(Value("return Lua_EnablePrivilege('SeRavloNoSuchPrivilege', true)"), "false");
    EXPECT_TRUE(trace_.Contains(L"LookupPrivilegeValue failed!qv err:1313"));
    trace_.Clear();
    EXPECT_EQ(Value("return Lua_EnablePrivilege('SeShutdownPrivilege')"), "false")
        << "one argument is the flag; the name reads as empty text";
    EXPECT_TRUE(trace_.Contains(L"LookupPrivilegeValue failed!"));
}

// Run by tests/hostlib/shutdown_suite.sh in a prefix of its own: a restart request ends the
// session of the prefix. Wine 8 passes it to wineboot, which sends every top-level window
// WM_QUERYENDSESSION and WM_ENDSESSION (wParam TRUE) and then ends the window's program.
TEST_F(Processes, DISABLED_ExitWindowsEndsTheSession) {
    const std::wstring exe = FixtureNamed(L"RavloSession.exe");
    Program session(exe, WindowArguments(L"window", L"RavloSession"));
    ASSERT_TRUE(WaitForWindow(L"RavloSession"));

    EXPECT_EQ(Value("return Lua_ExitWindows(2, 0x40002)"), "true");  // EWX_REBOOT, reason: application installation
    ASSERT_TRUE(session.Ended(20000)) << "the session's programs end";
    const std::vector<Recorded> record = ReadRecord(Log(L"RavloSession"));
    EXPECT_TRUE(Holds(record, {WM_QUERYENDSESSION, 0, 0}));
    EXPECT_TRUE(Holds(record, {WM_ENDSESSION, TRUE, 0}));
    EXPECT_NE(session.ExitCode(), kClosedItself) << "ended by the session's end, not by closing its window";
    EXPECT_TRUE(PrivilegeAttributes(SE_SHUTDOWN_NAME) & SE_PRIVILEGE_ENABLED);
}

}  // namespace
}  // namespace ravlo::test
