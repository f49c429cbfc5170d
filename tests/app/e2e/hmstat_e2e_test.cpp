// The product's statistics library in the real installer: a test script calls hmstat.dll from the
// installed payload through GLibTab, as the install and uninstall scripts do, and the loopback
// collector sees what it sent.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/app/e2e/e2e_support.h"
#include "tests/demo/collector_log.h"
#include "tests/support/child_run.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace ravlo::test;

// Points at the loopback collector's HTTP port, keeping the given path and query so each run's
// records can be told apart.
std::wstring Url(const std::string& path) {
    return L"http://127.0.0.1:" + std::to_wstring(CollectorPort("HTTP")) + ravlo::Utf8ToWide(path.c_str());
}

struct ReportRun {
    ObservedRun observed;
    std::vector<std::string> lines;
    long long ms = 0;
};

// Runs the test installer silently with the mode and extra variables, appended after the two
// standard ones, and returns the lines the script recorded.
ReportRun RunReport(const wchar_t* mode, Environment extra) {
    ScratchDir dir(L"hmstat");
    const std::wstring record = dir / L"record.txt";
    RunOptions options;
    options.exe = Installer(L"e2e_hmstat_report.exe");
    options.arguments = L"/InstallSlience true";
    options.environment = {{L"RAVLO_RECORD", record}, {L"RAVLO_HMSTAT_MODE", mode}};
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    const auto start = std::chrono::steady_clock::now();
    ReportRun run;
    run.observed = RunObserved(options);
    // The time covers the whole observed run, start to exit.
    run.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    run.lines = Lines(ReadFileText(record));
    return run;
}

void ExpectCleanExit(const ReportRun& run) {
    ASSERT_TRUE(run.observed.started);
    EXPECT_FALSE(run.observed.timedOut);
    EXPECT_EQ(run.observed.unhandledException, 0u);
    EXPECT_EQ(run.observed.exitCode, 0u);
    // The message streams the first dialog's text; it is built only when the check fails, that is,
    // when a dialog exists.
    EXPECT_TRUE(run.observed.boxes.empty()) << ravlo::WideToUtf8(run.observed.boxes.front().text);
}

std::string Report(int unionId, int kind, const char* name) {
    return "{\"app\":171,\"union\":" + std::to_string(unionId) + ",\"level\":2,\"ver\":\"3.0.0.20\",\"kind\":" +
           std::to_string(kind) + ",\"report\":\"" + name + "\"";
}

struct ReportCase {
    const char* name;
    const wchar_t* mode;
    int unionId;
    int kind;
    const char* report;
};

class Reports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Reports, ReachTheCollectorWithIdsAndKind) {
    // A zero port means no collector is running beside the test.
    ASSERT_NE(CollectorPort("HTTP"), 0) << "run beside the collector (tests/net/with_collector.py)";
    // The case name and tick count in the query make this run's records stand out from earlier
    // ones at the collector.
    const std::string mark = std::string("?case=") + GetParam().name + "&run=" + std::to_string(GetTickCount());
    const std::string path = "/api/Stat" + mark;
    const std::string reasonPath = "/useraction/api/v1/feedback/add" + mark;
    const ReportRun run = RunReport(GetParam().mode, {{L"RAVLO_POST_URL", Url(path)},
                                                {L"RAVLO_REASON_URL", Url(reasonPath)},
                                                {L"RAVLO_UNION_ID", std::to_wstring(GetParam().unionId)}});
    ExpectCleanExit(run);
    // Kind 2 is the uninstall case, which also posts a reason and records its result.
    const bool uninstall = GetParam().kind == 2;
    std::vector<std::string> expected = {"unpacked=true", "rc=1"};
    if (uninstall) expected.push_back("reason rc=1");
    expected.insert(expected.end(), {"loaded after unload=false", "done"});
    EXPECT_EQ(run.lines, expected);

    // Collects records at this run's path; exactly one report is expected.
    const auto reports = WaitForRecords([&](const CollectorRecord& r) { return r.path == path; }, 1, {});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].method, "POST");
    // The body must equal the prefix closed by a brace, so no further field may appear.
    EXPECT_EQ(reports[0].body, Report(GetParam().unionId, GetParam().kind, GetParam().report) + "}");
    if (uninstall) {
        // The reason text holds quotes the script did not escape: it travels as a string.
        const auto reasons = WaitForRecords([&](const CollectorRecord& r) { return r.path == reasonPath; }, 1, {});
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_EQ(reasons[0].body,
                  Report(GetParam().unionId, 2, "uninstall") +
                      ",\"body_text\":\"{\\\"come_from\\\":32772, \\\"content_ids\\\":\\\"3\\\", "
                      "\\\"uninstsuggest\\\":\\\"too \\\"slow\\\"\\\",\\\"contact\\\":\\\"abc\\\"}\"}");
    }
}

// The uninstall case sets every value only after stat_init (the uninstall script's order).
INSTANTIATE_TEST_SUITE_P(Hmstat, Reports,
                         ::testing::Values(ReportCase{"Install", L"install", 28100, 1, "install"},
                                           ReportCase{"CoverInstall", L"cover", 4242, 3, "cover_install"},
                                           ReportCase{"UninstallSettersAfterInit", L"uninstall", 4343, 2, "uninstall"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OutcomeCase {
    const char* name;
    std::string path;  // empty: the collector's closed port
    const char* line;
};

class PostOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(PostOutcome, OneMeansAccepted) {
    ASSERT_NE(CollectorPort("HTTP"), 0);
    // An empty path switches to the collector's CLOSED port, where nothing answers, to get the
    // no-server outcome.
    const std::wstring url = GetParam().path.empty()
                                 ? L"http://127.0.0.1:" + std::to_wstring(CollectorPort("CLOSED")) + L"/api/InstallStat"
                                 : Url(GetParam().path);
    const ReportRun run = RunReport(L"install", {{L"RAVLO_POST_URL", url}});
    ExpectCleanExit(run);
    // The rc line holds the post's result: 1 when accepted, the HTTP status for another answer
    // such as 500, and -3 with no server.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"unpacked=true", GetParam().line, "loaded after unload=false", "done"}));
}

INSTANTIATE_TEST_SUITE_P(Hmstat, PostOutcome,
                         ::testing::Values(OutcomeCase{"Ok", "/status/200?case=outcome", "rc=1"},
                                           OutcomeCase{"ServerError", "/status/500?case=outcome", "rc=500"},
                                           OutcomeCase{"NoServer", "", "rc=-3"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Hmstat, ActionDatagramArrives) {
    ASSERT_NE(CollectorPort("UDP"), 0);
    // A union id between 5000 and 14999, taken from the tick count and matched below to pick this
    // run's datagram.
    const int unionId = 5000 + static_cast<int>(GetTickCount() % 10000);  // finds this run's datagram
    const ReportRun run = RunReport(L"action", {{L"RAVLO_STAT_PORT", std::to_wstring(CollectorPort("UDP"))},
                                          {L"RAVLO_UNION_ID", std::to_wstring(unionId)}});
    ExpectCleanExit(run);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"unpacked=true", "init=true", "queued=1", "loaded after unload=false", "done"}));
    const auto datagrams = WaitForRecords(
        [&](const CollectorRecord& r) {
            return r.kind == "udp" && r.body.find("\"union\":" + std::to_string(unionId) + ",") != std::string::npos;
        },
        1,
        std::chrono::seconds(2));
    ASSERT_EQ(datagrams.size(), 1u);
    // Unlike the HTTP report, the datagram has no level or kind, but it has the event and the list
    // of ids.
    EXPECT_EQ(datagrams[0].body, "{\"app\":171,\"union\":" + std::to_string(unionId) +
                                     ",\"ver\":\"3.0.0.20\",\"event\":\"action\",\"ids\":[25103,25105]}");
}

TEST(Hmstat, NilAndZeroArgumentsAreRefusedWithoutACrash) {
    const ReportRun run = RunReport(L"nil", {});
    ExpectCleanExit(run);
    // Each statistics call made with nil or zero arguments records its return value, and the run
    // must still end with code 0 and no dialog.
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "unpacked=true",
                  "stat_install_addr=0 stat_install_addr=0 stat_proxy=0 stat_version=0 stat_unionid=nil "
                  "stat_version_ex=nil stat_mutilaction=0 stat_http_post=-1 stat_init=true stat_mutilaction=0 "
                  "stat_mutilaction=0 stat_http_post=-1 stat_http_post=-1 stat_install=0 stat_close=1",
                  "loaded after unload=false", "done"}));
}

// No network: the statistics host does not resolve, and a server that takes the connection never
// answers. Every call returns, and the installer is held only a few seconds.
TEST(Hmstat, NoNetworkHoldsTheInstallerOnlyBriefly) {
    ASSERT_NE(CollectorPort("HTTP"), 0);
    const ReportRun run = RunReport(L"nonet", {{L"RAVLO_POST_URL", Url("/slow/never?case=nonet&run=" + std::to_string(GetTickCount()))}});
    ExpectCleanExit(run);
    ASSERT_EQ(run.lines.size(), 3u);
    int rc = 0, postMs = -1, slowRc = 0, slowMs = -1, closeMs = -1, totalMs = -1;
    ASSERT_EQ(std::sscanf(run.lines[1].c_str(), "init=true rc=%d post_ms=%d slow_rc=%d slow_ms=%d close_ms=%d total_ms=%d",
                          &rc, &postMs, &slowRc, &slowMs, &closeMs, &totalMs),
              6)
        << run.lines[1];
    // The lookup fails (-3), or with a resolver that never answers the wait for it ends (-4).
    EXPECT_TRUE(rc == -3 || rc == -4) << rc;
    // 4600 ms bounds the post to the unresolvable host.
    EXPECT_LE(postMs, 4600);
    if (rc == -3) {
        EXPECT_EQ(slowRc, -3);  // the transfer limit ended the wait
        EXPECT_GE(slowMs, 3500);
        EXPECT_LE(slowMs, 4600);
    } else {
        EXPECT_EQ(slowRc, -4);  // still behind the lookup: given up at once
        EXPECT_LE(slowMs, 100);
    }
    // The bound for stat_close(50) is written as the sum 500 + 1000 + 100 ms.
    EXPECT_LE(closeMs, 500 + 1000 + 100);
    EXPECT_EQ(run.lines[2], "done");
    // Prints the measured times, so a passing run still shows how long each step took.
    std::printf("no network: unresolvable host %d ms, silent server %d ms, stat_close(50) %d ms, all statistics calls "
                "%d ms, whole installer %lld ms\n",
                postMs, slowMs, closeMs, totalMs, run.ms);
}

}  // namespace
