/*
 * Gtest cases that run observer_child.exe, found beside the test program, in one of its modes and
 * check what RunObserved recorded. The checks cover trace lines, message boxes and their answers,
 * exit codes, timeouts, unhandled exceptions, the working folder, the environment and leftover
 * handles. RunChild fills RunOptions for the common case, and table-driven suites pair each mode
 * with the lines or answers it must produce. The expected text mirrors the literals the child
 * sends, so a change on either side must be made on both. The last tests check ListenerWindow
 * against messages from the child or from another thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_handle.h"
#include "tests/support/child_observer.h"
#include "tests/support/listener_window.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using ravlo::unique_handle;
using ravlo::test::ListenerWindow;
using ravlo::test::ObservedRun;
using ravlo::test::RunObserved;
using ravlo::test::RunOptions;
using Clock = std::chrono::steady_clock;

std::wstring ChildPath() { return ravlo::test::BesideTestProgram(L"observer_child.exe"); }

// Defaults to no queued answers and a 30-second limit.
ObservedRun RunChild(const std::wstring& arguments, std::deque<int> answers = {},
                     std::chrono::milliseconds timeout = 30s) {
    RunOptions options;
    options.exe = ChildPath();
    options.arguments = arguments;
    options.answers = std::move(answers);
    options.timeout = timeout;
    return RunObserved(options);
}

std::vector<std::wstring> NumberedLines(const std::wstring& label, int count) {
    std::vector<std::wstring> lines;
    for (int i = 0; i < count; ++i) {
        wchar_t line[64];
        std::swprintf(line, 64, L"qv %ls %05d", label.c_str(), i);
        lines.emplace_back(line);
    }
    return lines;
}

struct TraceCase {
    const char* name;
    const wchar_t* arguments;
    std::vector<std::wstring> expected;
};

// Makes gtest print a row as its name instead of its raw bytes.
void PrintTo(const TraceCase& row, std::ostream* out) { *out << row.name; }

class ObserverTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(ObserverTrace, RecordsEachLineOnceInOrderAsSent) {
    const ObservedRun run = RunChild(GetParam().arguments);
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.unhandledException, 0u);
    // Vector equality checks count, order and text together, so a duplicated, dropped or reordered
    // line fails.
    EXPECT_EQ(run.traceLines, GetParam().expected);
}

const TraceCase kTraceCases[] = {
    {"AsciiLines", L"trace-ascii", {L"qv one", L"qv two", L"qv file:C:\\src\\a.cpp\r\n", L"qv "}},
    {"CjkAndCharactersOutsideAnsiIntact",
     L"trace-cjk",
     {L"qv 中文", L"qv 安装到 C:\\程序\\拉夫罗 \u2713", L"qv \U0001F600 end"}},
    {"LineOf1023Units", L"trace-long", {L"qv " + std::wstring(1015, L'x') + L"中文end"}},
    {"AnsiLinesBetweenWideLinesKept", L"trace-mixed", {L"qv w1 中", L"qv a1", L"qv a2", L"qv w2", L"qv w3", L"qv a3"}},
    {"WideExceptionWithAnsiFallbackRecordedOnce",
     L"trace-wide-exception",
     {L"qv wide 中文", L"qv after", L"qv w after"}},
};

// Each row's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Table, ObserverTrace, ::testing::ValuesIn(kTraceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObserverTraceVolume, ManyLinesQuicklyAllKeptInOrder) {
    const ObservedRun run = RunChild(L"trace-many 3000");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.traceLines, NumberedLines(L"line", 3000));
}

TEST(ObserverTraceVolume, LinesOfConcurrentThreadsKeepTheirOrderAndText) {
    constexpr int kThreads = 4, kLines = 400;
    const ObservedRun run = RunChild(L"trace-threads " + std::to_wstring(kThreads) + L" " + std::to_wstring(kLines));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    std::map<std::wstring, std::vector<std::wstring>> byThread;
    // Lines are grouped by their prefix up to and including 中. "qv t2 中 00017" goes under "qv t2
    // 中", so order is checked within each thread while the threads may interleave.
    for (const std::wstring& line : run.traceLines) byThread[line.substr(0, line.find(L'中') + 1)].push_back(line);
    // Exactly one group per thread means no line was cut or merged at its prefix.
    ASSERT_EQ(byThread.size(), static_cast<size_t>(kThreads));
    for (int t = 0; t < kThreads; ++t) {
        const std::wstring label = L"t" + std::to_wstring(t) + L" 中";
        EXPECT_EQ(byThread[L"qv " + label], NumberedLines(label, kLines)) << "thread " << t;
    }
}

struct BoxCase {
    const char* name;
    std::deque<int> answers;
    std::vector<int> expected;  // the button each of the three boxes gets
};

void PrintTo(const BoxCase& row, std::ostream* out) { *out << row.name; }

class ObserverBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ObserverBoxes, RecordsEachBoxOnceAndAnswersIt) {
    const ObservedRun run = RunChild(L"boxes", GetParam().answers);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.boxes.size(), 3u);
    const std::vector<int> answers = {run.boxes[0].answer, run.boxes[1].answer, run.boxes[2].answer};
    EXPECT_EQ(answers, GetParam().expected);
    // The child returns the answers it got as decimal digits.
    const auto& want = GetParam().expected;
    // For QueuedAnswersInOrder, IDOK 1, IDRETRY 4 and IDYES 6 give exit code 146.
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(want[0] * 100 + want[1] * 10 + want[2]));

    EXPECT_EQ(run.boxes[0].caption, L"Ravlo");
    EXPECT_EQ(run.boxes[0].text, L"First box");
    EXPECT_EQ(run.boxes[0].buttons, (std::vector<int>{IDOK}));
    EXPECT_EQ(run.boxes[1].caption, L"Ravlo 错误");
    EXPECT_EQ(run.boxes[1].text, L"文件被占用\n请关闭后重试");
    EXPECT_EQ(run.boxes[1].buttons, (std::vector<int>{IDABORT, IDRETRY, IDIGNORE}));
    EXPECT_EQ(run.boxes[2].caption, L"确认");
    EXPECT_EQ(run.boxes[2].text, L"继续安装?");
    EXPECT_EQ(run.boxes[2].buttons, (std::vector<int>{IDYES, IDNO}));
}

// An answer that matches no button on the box (IDYES for the OK box, IDCANCEL for yes/no) is
// expected to give that box's default. The default is the first button, except for the third box,
// where MB_DEFBUTTON2 selects IDNO.
const BoxCase kBoxCases[] = {
    {"QueuedAnswersInOrder", {IDOK, IDRETRY, IDYES}, {IDOK, IDRETRY, IDYES}},
    {"DefaultButtonsWhenQueueEmpty", {}, {IDOK, IDABORT, IDNO}},
    {"AnswerWithoutButtonGetsDefault", {IDYES, IDIGNORE, IDCANCEL}, {IDOK, IDIGNORE, IDNO}},
    {"QueueRunningOutMidway", {IDOK, IDIGNORE}, {IDOK, IDIGNORE, IDNO}},
};

INSTANTIATE_TEST_SUITE_P(Table, ObserverBoxes, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObserverExit, ReportsTheChildsExitCode) {
    // 259 equals STILL_ACTIVE. The last two codes exceed INT_MAX: the child returns them as
    // negative ints, and the run must still report the same DWORD.
    for (const DWORD code : {0u, 7u, 259u /* STILL_ACTIVE */, 3010u, 0xC0000135u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        const ObservedRun run = RunChild(L"exit " + std::to_wstring(code));
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, code);
    }
}

TEST(ObserverExit, HangingChildIsEndedAtTheTimeoutWithItsLinesKept) {
    const Clock::time_point began = Clock::now();
    const ObservedRun run = RunChild(L"sleep", {}, 1500ms);
    const auto elapsed = Clock::now() - began;
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitCode, ravlo::test::kTimedOutExitCode);
    EXPECT_EQ(run.traceLines, (std::vector<std::wstring>{L"qv sleeping"}));
    // The lower bound shows the run waited the whole timeout; the upper bound leaves room for
    // ending the child.
    EXPECT_GE(elapsed, 1500ms);
    EXPECT_LT(elapsed, 8s);
    unique_handle process(OpenProcess(SYNCHRONIZE, FALSE, run.processId));
    // OpenProcess may fail once the process is gone. Either that or a signalled handle shows the
    // child was ended rather than left running.
    EXPECT_TRUE(!process || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) << "the child still runs";
}

TEST(ObserverExceptions, ChildHandlesItsOwnExceptionsAsWithoutADebugger) {
    const ObservedRun run = RunChild(L"exceptions");
    ASSERT_TRUE(run.started);
    // 3 is bit 1 (the C++ exception was caught) plus bit 2 (the raised exception reached the
    // child's vectored handler).
    EXPECT_EQ(run.exitCode, 3u) << "1: C++ exception caught, 2: raised exception reached the child's handler";
    EXPECT_EQ(run.unhandledException, 0u);
}

TEST(ObserverExceptions, UnhandledFaultEndsTheRunAndIsReported) {
    const ObservedRun run = RunChild(L"crash");
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.unhandledException, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_NE(run.exitCode, 0u);
    EXPECT_EQ(run.traceLines, (std::vector<std::wstring>{L"qv crashing"}));
}

TEST(ObserverStart, MissingProgramIsReportedNotRun) {
    RunOptions options;
    options.exe = ChildPath() + L".missing.exe";
    const ObservedRun run = RunObserved(options);
    EXPECT_FALSE(run.started);
    // A missing program must show up as a start failure with the system error, not as an exit
    // code.
    EXPECT_EQ(run.startError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(run.traceLines.empty());
}

TEST(ObserverStart, ChildGetsTheFolderAndTheEnvironment) {
    ravlo::test::ScratchDir folder(L"observer");
    // Set in this process so the child can inherit them. restore removes them again even when an
    // assertion fails.
    SetEnvironmentVariableW(L"RAVLO_OBS_KEPT", L"inherited");
    SetEnvironmentVariableW(L"RAVLO_OBS_REPLACED", L"old");
    ravlo::scope_exit restore([] {
        SetEnvironmentVariableW(L"RAVLO_OBS_KEPT", nullptr);
        SetEnvironmentVariableW(L"RAVLO_OBS_REPLACED", nullptr);
    });
    RunOptions options;
    options.exe = ChildPath();
    options.arguments = L"env RAVLO_OBS_KEPT RAVLO_OBS_REPLACED RAVLO_OBS_ADDED RAVLO_OBS_UNSET";
    options.workingDir = folder.Path();
    // The expected lines need the lower-case key to replace RAVLO_OBS_REPLACED, the added value to
    // keep its CJK text, RAVLO_OBS_KEPT to be inherited and RAVLO_OBS_UNSET to stay unset.
    options.environment = {{L"ravlo_obs_replaced", L"new"}, {L"RAVLO_OBS_ADDED", L"中文值"}};
    const ObservedRun run = RunObserved(options);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.traceLines, (std::vector<std::wstring>{L"qv RAVLO_OBS_KEPT=inherited", L"qv RAVLO_OBS_REPLACED=new",
                                                         L"qv RAVLO_OBS_ADDED=中文值", L"qv RAVLO_OBS_UNSET unset",
                                                         L"qv cwd=" + folder.Path()}));
}

// Handles this process holds, counted in the system's handle table (GetProcessHandleCount
// always answers 0 under Wine).
int OwnHandleCount() {
    // The code reads the buffer as a ULONG count followed by count entries of this layout.
    struct Entry {
        ULONG processId;
        BYTE type, flags;
        USHORT handle;
        void* object;
        ACCESS_MASK access;
    };
    using QuerySystemInformation = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);
    constexpr ULONG kHandleInformation = 16;
    constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
    const auto query = reinterpret_cast<QuerySystemInformation>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
    if (!query) return -1;
    std::vector<char> buffer(1 << 20);
    LONG status;
    // The buffer starts at 1 MiB and doubles while the status reports a length mismatch, since the
    // table can grow between calls.
    while ((status = query(kHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), nullptr)) ==
           kLengthMismatch)
        buffer.resize(buffer.size() * 2);
    // Any other failure gives -1, which the caller's ASSERT_GT(before, 0) rejects.
    if (status != 0) return -1;
    ULONG count;
    std::memcpy(&count, buffer.data(), sizeof count);
    const auto* entries = reinterpret_cast<const Entry*>(buffer.data() + sizeof(ULONG));
    // The table covers every process, so only entries with this process's id are counted.
    return static_cast<int>(std::count_if(entries, entries + count,
                                          [](const Entry& entry) { return entry.processId == GetCurrentProcessId(); }));
}

TEST(ObserverStart, RunsLeaveNoHandlesBehind) {
    ravlo::test::ScratchDir folder(L"observer");
    // A copy of its own lets the DeleteFileW at the end show that no handle stays open on this
    // image.
    const std::wstring copy = folder / L"child-copy.exe";
    ASSERT_TRUE(CopyFileW(ChildPath().c_str(), copy.c_str(), FALSE));
    RunOptions options;
    options.exe = copy;
    options.arguments = L"trace-threads 3 5";   // threads: each one's creation hands over a handle
    // The first run is not counted, so handles the runtime opens once are already in place when
    // before is measured.
    ASSERT_TRUE(RunObserved(options).started);  // first run: the runtime's one-time handles
    const int before = OwnHandleCount();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunObserved(options).started);
    // Three more runs must leave the count unchanged, so each run closes its process, thread and
    // pipe handles.
    EXPECT_EQ(OwnHandleCount(), before);
    // A handle left open on the program's image would keep it from being deleted.
    EXPECT_TRUE(DeleteFileW(copy.c_str())) << GetLastError();
}

TEST(ListenerWindowTest, RecordsWhatAnotherProcessSendsWithinItsRange) {
    ListenerWindow listener;
    ASSERT_NE(listener.Handle(), nullptr);
    // The child sends WM_APP + 5 and then WM_USER + 1990 with wParam 5 and lParam 123456.
    const ObservedRun run = RunChild(L"notify " + listener.HandleText() + L" 5 123456");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    // SendMessageW in the child already waited for delivery, so the wait normally returns at once.
    // The 5 seconds only cover a slow start.
    const auto received = listener.WaitFor(WM_USER + 1990, 5s);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->wParam, 5u);
    EXPECT_EQ(received->lParam, 123456);
    EXPECT_EQ(listener.Messages().size(), 1u) << "WM_APP + 5 lies outside the recorded range";
}

TEST(ListenerWindowTest, WaitForWaitsForALateMessageAndGivesUpAtTheTimeout) {
    ListenerWindow listener;
    ASSERT_NE(listener.Handle(), nullptr);
    const Clock::time_point began = Clock::now();
    // Nothing has been sent yet, so this wait lasts the full 300 ms.
    EXPECT_FALSE(listener.WaitFor(WM_USER + 1, 300ms).has_value());
    EXPECT_GE(Clock::now() - began, 300ms);

    // The message is posted 200 ms later, usually while WaitFor is waiting, so the notify has to
    // wake it. If it arrived earlier, the first predicate check would find it.
    std::thread poster([&listener] {
        Sleep(200);
        PostMessageW(listener.Handle(), WM_USER + 2, 9, 10);
    });
    const auto received = listener.WaitFor(WM_USER + 2, 5s);
    poster.join();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->wParam, 9u);
    EXPECT_EQ(received->lParam, 10);
}

}  // namespace
