// The statistics module against a recording hmstat.dll: the scenario program (tests/net/
// stat_scenario.cpp) is copied with a library variant into a scratch folder and run there, as an
// installer runs beside the maker's library; the test reads the calls the library recorded.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/unique_handle.h"
#include "tests/support/child_run.h"
#include "tests/support/scratch_dir.h"

namespace {

using ravlo::test::BesideTestProgram;
using ravlo::test::ReadFileText;
using ravlo::test::ScratchDir;

// One line of hmstat_calls.txt: the thread id before the first blank, and everything after it in
// `text`.
struct Call {
    unsigned long thread = 0;
    std::string text;  // name and arguments
};

// When the process cannot be started, the run comes back with these defaults. mainThread stays 0
// when scenario.txt has no "main" line.
struct ScenarioRun {
    DWORD exitCode = 0;
    unsigned long mainThread = 0;
    std::vector<std::string> scenario;  // scenario.txt without the "main" line
    std::vector<Call> calls;
};

// Trailing CRs are stripped so CRLF files compare equal to the expected strings. A last line
// without a line end is kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Texts(const std::vector<Call>& calls) {
    std::vector<std::string> texts;
    for (const Call& c : calls) texts.push_back(c.text);
    return texts;
}

// Copies `program` (and `library` as hmstat.dll, unless empty) into `folder`, runs the program
// there with `steps` and collects what it and the library recorded.
ScenarioRun RunScenario(const ScratchDir& folder, const wchar_t* program, const wchar_t* library,
                        const std::wstring& steps) {
    ScenarioRun run;
    const std::wstring exe = folder / L"setup.exe";
    EXPECT_TRUE(CopyFileW(BesideTestProgram(program).c_str(), exe.c_str(), FALSE)) << GetLastError();
    if (library && *library) {
        EXPECT_TRUE(CopyFileW(BesideTestProgram(library).c_str(), (folder / L"hmstat.dll").c_str(), FALSE));
    }
    // The quoted exe path goes first on the command line, then the scenario steps.
    std::wstring commandLine = L"\"" + exe + L"\" " + steps;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The scratch folder is the working directory, and setup.exe and hmstat.dll sit there side by
    // side. scenario.txt is read from that folder afterwards.
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.Path().c_str(),
                        &startup, &process)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return run;
    }
    // Both handles are closed on every path out of here, including the timeout.
    ravlo::unique_handle processHandle(process.hProcess), threadHandle(process.hThread);
    // Waits at most 30 s. A hung scenario is terminated with exit code 1 and reported, and
    // whatever files it wrote are still read.
    if (WaitForSingleObject(processHandle.get(), 30000) != WAIT_OBJECT_0) {
        TerminateProcess(processHandle.get(), 1);
        ADD_FAILURE() << "the scenario did not end";
    }
    GetExitCodeProcess(processHandle.get(), &run.exitCode);
    for (const std::string& line : Lines(ReadFileText(folder / L"scenario.txt"))) {
        // The "main <id>" line gives the main thread's id. Every other line is kept in order as
        // the scenario's output.
        if (line.rfind("main ", 0) == 0)
            run.mainThread = std::stoul(line.substr(5));
        else
            run.scenario.push_back(line);
    }
    for (const std::string& line : Lines(ReadFileText(folder / L"hmstat_calls.txt"))) {
        // Splits at the first blank: "4242 stat_init" gives thread 4242 and text "stat_init".
        const size_t blank = line.find(' ');
        run.calls.push_back({std::stoul(line.substr(0, blank)), line.substr(blank + 1)});
    }
    return run;
}

// As a windowed run: Init before the window, the two option reports on "install", Shutdown after
// the window closed (by then the reports have been sent).
const std::wstring kWindowedRun =
    L"init 171 28100 stat.ravlo.example.com action 25103 action 25105 wait-reports 2 shutdown";
// The same without waiting: for libraries that cannot report.
const std::wstring kWindowedRunNoWait =
    L"init 171 28100 stat.ravlo.example.com action 25103 action 25105 shutdown";

TEST(StatModule, AWindowedRunCallsTheLibraryInOrderAndReportsActionsOnTheWorker) {
    ScratchDir folder(L"stat");
    const ScenarioRun run = RunScenario(folder, L"stat_scenario.exe", L"recording_hmstat.dll", kWindowedRun);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.scenario, (std::vector<std::string>{"init 1", "2 reports ended", "done"}));
    EXPECT_EQ(Texts(run.calls), (std::vector<std::string>{
                                    "stat_appid 171",
                                    "stat_unionid 28100",
                                    "stat_version_ex 3 0 0 20",  // the product version, not the file's 7.6.5.4
                                    "stat_dispatch_addr stat.ravlo.example.com 8700",
                                    "stat_init",
                                    "stat_mutilaction begins 25103 1 256",
                                    "stat_mutilaction ends 25103",
                                    "stat_mutilaction begins 25105 1 256",
                                    "stat_mutilaction ends 25105",
                                    "stat_offline",
                                    "stat_close 200",
                                }));
    // Guards the indexing below, including calls[5] and calls[7].
    ASSERT_EQ(run.calls.size(), 11u);
    ASSERT_NE(run.mainThread, 0u);
    for (size_t i = 0; i < run.calls.size(); ++i) {
        // rfind(…, 0) == 0 is a prefix test: both the "begins" and the "ends" lines count as
        // action calls.
        const bool action = run.calls[i].text.rfind("stat_mutilaction", 0) == 0;
        if (action)
            EXPECT_NE(run.calls[i].thread, run.mainThread) << run.calls[i].text << " ran on the calling thread";
        else
            EXPECT_EQ(run.calls[i].thread, run.mainThread) << run.calls[i].text;
    }
    // calls[5] and calls[7] are the two "begins" lines, so both reports must have run on the same
    // worker thread.
    EXPECT_EQ(run.calls[5].thread, run.calls[7].thread) << "the two reports ran on different workers";
}

TEST(StatModule, ShutdownWaitsForTheRunningReportDropsTheQueuedOneThenGoesOffline) {
    ScratchDir folder(L"stat");
    // The 300 ms action keeps the first report running when the shutdown step arrives.
    ravlo::test::ScopedEnvironment slow(L"RAVLO_HMSTAT_ACTION_MS", L"300");
    const ScenarioRun run = RunScenario(folder, L"stat_scenario.exe", L"recording_hmstat.dll",
                                        L"init 171 28100 stat.ravlo.example.com action 25103 action 25105 "
                                        L"wait-action shutdown");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.scenario, (std::vector<std::string>{"init 1", "action seen", "done"}));
    const std::vector<std::string> texts = Texts(run.calls);
    // The first five calls are the setup sequence (appid, unionid, version_ex, dispatch_addr,
    // init). This check guards begin() + 5.
    ASSERT_GE(texts.size(), 5u);
    // Only 25103 ever begins. The queued 25105 report is never run, and going offline comes after
    // the running report ends.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 5, texts.end()),
              (std::vector<std::string>{"stat_mutilaction begins 25103 1 256", "stat_mutilaction ends 25103",
                                        "stat_offline", "stat_close 200"}));
}

TEST(StatModule, WithoutAVersionResourceTheVersionIs1_0_0_1) {
    ScratchDir folder(L"stat");
    // This variant of the scenario program has no version resource, so version_ex falls back to
    // 1.0.0.1.
    const ScenarioRun run =
        RunScenario(folder, L"stat_scenario_plain.exe", L"recording_hmstat.dll", L"init 5 300 h.example shutdown");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(Texts(run.calls), (std::vector<std::string>{"stat_appid 5", "stat_unionid 300", "stat_version_ex 1 0 0 1",
                                                          "stat_dispatch_addr h.example 8700", "stat_init",
                                                          "stat_offline", "stat_close 200"}));
}

// stat_init answers a bool: only the low byte of the result register is its value, whatever a
// library leaves above it (0x100 is false, 0x101 true).
TEST(StatModule, InitGivesTheLibrarysAnswer) {
    const struct {
        const wchar_t* result;
        const char* expected;
    } cases[] = {{L"0", "init 0"}, {L"256", "init 0"}, {L"257", "init 1"}, {L"1", "init 1"}};
    // Each case gets a fresh folder and its own environment value. The steps have no shutdown, so
    // stat_init is the last call recorded.
    for (const auto& c : cases) {
        SCOPED_TRACE(ravlo::WideToUtf8(c.result));
        ScratchDir folder(L"stat");
        ravlo::test::ScopedEnvironment answer(L"RAVLO_HMSTAT_INIT_RESULT", c.result);
        const ScenarioRun run =
            RunScenario(folder, L"stat_scenario.exe", L"recording_hmstat.dll", L"init 171 28100 h.example");
        EXPECT_EQ(run.scenario, (std::vector<std::string>{c.expected, "done"}));
        ASSERT_FALSE(run.calls.empty());
        EXPECT_EQ(run.calls.back().text, "stat_init");
    }
}

TEST(StatModule, WithoutTheLibraryInitIsFalseAndEveryLaterCallIsSkipped) {
    ScratchDir folder(L"stat");
    // A null library means nothing is copied as hmstat.dll, so the folder has no library at all.
    const ScenarioRun run = RunScenario(folder, L"stat_scenario.exe", nullptr, kWindowedRunNoWait);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.scenario, (std::vector<std::string>{"init 0", "done"}));
    EXPECT_TRUE(run.calls.empty());
}

TEST(StatModule, ALibraryMissingHalfItsExportsGetsOnlyTheCallsItHas) {
    ScratchDir folder(L"stat");
    // The half variant exports only the odd-numbered functions. The calls not exported are absent,
    // and the run still ends with exit code 0.
    const ScenarioRun run = RunScenario(folder, L"stat_scenario.exe", L"recording_hmstat_half.dll", kWindowedRunNoWait);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.scenario, (std::vector<std::string>{"init 1", "done"}));
    // stat_unionid, stat_version_ex, stat_mutilaction, stat_offline and stat_close are missing.
    EXPECT_EQ(Texts(run.calls), (std::vector<std::string>{"stat_appid 171",
                                                          "stat_dispatch_addr stat.ravlo.example.com 8700",
                                                          "stat_init"}));
}

// The library takes 8-bit text in the thread's ANSI code page (936 in the Chinese suite).
TEST(StatModule, TheDispatchHostReachesTheLibraryInTheAnsiCodePage) {
    std::wstring host;
    std::string bytes;
    // Samples exist for code pages 936 and 1252. Any other code page skips the test.
    if (GetACP() == 936) {
        host = L"\u7EDF\u8BA1.example";  // "statistics" in Chinese
        bytes = "\xCD\xB3\xBC\xC6.example";
    } else if (GetACP() == 1252) {
        host = L"stat.z\u00FCrich.example";
        bytes = "stat.z\xFCrich.example";
    } else {
        GTEST_SKIP() << "no sample for code page " << GetACP();
    }
    ScratchDir folder(L"stat");
    const ScenarioRun run =
        RunScenario(folder, L"stat_scenario.exe", L"recording_hmstat.dll", L"init 171 28100 " + host);
    // No actions or shutdown are run, so there are exactly the five setup calls, and the fourth is
    // stat_dispatch_addr.
    ASSERT_EQ(run.calls.size(), 5u);
    // The host's bytes must be exactly its text in the ANSI code page, with port 8700 after it.
    EXPECT_EQ(run.calls[3].text, "stat_dispatch_addr " + bytes + " 8700");
}

}  // namespace
