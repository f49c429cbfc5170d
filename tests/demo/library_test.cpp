// hmstat.dll loaded the way its callers load it, talking to sockets of the test and to the loopback
// collector: what arrives, what the calls return, and that stat_close leaves nothing running.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/demo/collector_log.h"
#include "tests/demo/hmstat_api.h"
#include "tests/demo/udp_receiver.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace ravlo::test;
using Clock = std::chrono::steady_clock;

const char* const kIdentity = "{\"app\":171,\"union\":28100,\"ver\":\"3.0.0.20\"";

void SetShippedIdentity(const HmstatApi& api) {
    api.unionId(28100);
    api.appId(171);
    api.level(2);
    api.versionEx(3, 0, 0, 20);
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The path with a mark of its own, so that a record is found once even when the program runs
// repeatedly beside one collector.
std::string Unique(const std::string& path) {
    static int run = 0;
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "run=" + std::to_string(GetTickCount()) + "-" +
           std::to_string(++run);
}

bool IsLoaded(const wchar_t* name) { return GetModuleHandleW(name) != nullptr; }

std::string CollectorUrl(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(CollectorPort("HTTP")) + path;
}

// HmstatLibrary binds the DLL's exports by name when it loads. Bound() is the number it found, and
// all 20 must be there.
TEST(Library, ExportsTwentyPlainNames) {
    HmstatLibrary lib;
    ASSERT_TRUE(lib.Loaded());
    EXPECT_EQ(lib.Bound(), 20);
}

// Which address each event goes to: the first one set along its route.
struct RouteCase {
    // The name gtest shows for the case, taken over by the instantiation's name generator.
    const char* name;
    std::vector<const char*> addressesSet;  // of "install", "dispatch", "online", "action", "loginout"
    std::function<int(const HmstatApi&)> call;
    const char* expectedAt;  // the address that receives it
    std::string tail;        // the datagram after the identity fields
};

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, EventArrivesAtItsAddressWithItsText) {
    HmstatLibrary lib;
    ASSERT_TRUE(lib.Loaded());
    // names, receivers and setters run in parallel: position i of each refers to the same route,
    // so a name's index picks both its receiver and its setter.
    const std::vector<std::string> names = {"install", "dispatch", "online", "action", "loginout"};
    // Every route has a receiver, but only the routes named in addressesSet are given an address.
    // The silent ones then show that the event was not sent to them as well.
    UdpReceiver receivers[5];
    const HmstatApi::Host setters[5] = {lib->installAddr, lib->dispatchAddr, lib->onlineAddr, lib->actionAddr,
                                        lib->loginoutAddr};
    // Each requested route name is matched to its index. A name not in the list matches nothing
    // and is skipped without a failure.
    for (const char* set : GetParam().addressesSet)
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == set) {
                // A port of 0 means the receiver could not bind. The library would refuse it
                // anyway, as the PortZero case shows.
                ASSERT_NE(receivers[i].Port(), 0);
                EXPECT_EQ(setters[i]("127.0.0.1", receivers[i].Port()), 1);
            }
    SetShippedIdentity(*lib);
    // install(3) sets the kind that AppInstallCarriesKind expects to see in its datagram as
    // "kind":3.
    lib->install(3);
    // Here the addresses and identity are set before init. SettersAfterInitAreUsed covers the
    // opposite order.
    ASSERT_EQ(lib->init(), 1);
    EXPECT_EQ(GetParam().call(*lib), 1);
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == GetParam().expectedAt)
            EXPECT_EQ(receivers[i].Receive(), kIdentity + GetParam().tail) << names[i];
        else
            EXPECT_EQ(receivers[i].Receive(50), "<none>") << names[i];
    }
    // The argument is a wait in milliseconds, as in the other tests. Its result is not checked
    // here.
    lib->close(50);
}

// Two action ids. mutilaction's count decides how many leading ids are sent, so a count of 1 sends
// only 25103.
const uint32_t kTwoIds[] = {25103, 25105};

// Each case gives the routes that have an address and the route that must receive the event. For
// example, OfflineToInstallWhenNoOther sets install and dispatch, yet offline lands on install and
// dispatch stays silent. ActionAddressFirst shows the action address winning over install and
// dispatch.
INSTANTIATE_TEST_SUITE_P(
    Library, Routes,
    ::testing::Values(
        RouteCase{"MutilactionToInstall", {"install"}, [](const HmstatApi& a) { return a.mutilaction(kTwoIds, 2, 256); },
                  "install", ",\"event\":\"action\",\"ids\":[25103,25105]}"},
        RouteCase{"MutilactionToDispatchWhenOnlyThat", {"dispatch"},
                  [](const HmstatApi& a) { return a.mutilaction(kTwoIds, 1, 256); }, "dispatch",
                  ",\"event\":\"action\",\"ids\":[25103]}"},
        RouteCase{"ActionAddressFirst", {"install", "dispatch", "action"},
                  [](const HmstatApi& a) { return a.action(7); }, "action", ",\"event\":\"action\",\"ids\":[7]}"},
        RouteCase{"OfflineToLoginout", {"install", "online", "loginout"},
                  [](const HmstatApi& a) { return a.offline(); }, "loginout", ",\"event\":\"offline\"}"},
        RouteCase{"OfflineToInstallWhenNoOther", {"install", "dispatch"},
                  [](const HmstatApi& a) { return a.offline(); }, "install", ",\"event\":\"offline\"}"},
        RouteCase{"OnlineToOnline", {"install", "online", "loginout"},
                  [](const HmstatApi& a) { return a.online(); }, "online", ",\"event\":\"online\"}"},
        RouteCase{"AppInstallCarriesKind", {"install", "action"},
                  [](const HmstatApi& a) { return a.appInstall(); }, "install",
                  ",\"event\":\"app_install\",\"kind\":3}"}),
    [](const auto& info) { return std::string(info.param.name); });

// Init runs first and the setters follow. An identity change made after a report has been sent
// still reaches the next datagram, so the identity is not frozen at init.
TEST(Library, SettersAfterInitAreUsed) {
    HmstatLibrary lib;
    UdpReceiver receiver;
    ASSERT_EQ(lib->init(), 1);  // the uninstall script's order: init first, setters after
    lib->level(2);
    lib->unionId(28100);
    lib->appId(171);
    EXPECT_EQ(lib->installAddr("127.0.0.1", receiver.Port()), 1);
    lib->versionEx(3, 0, 0, 20);
    EXPECT_EQ(lib->offline(), 1);
    EXPECT_EQ(receiver.Receive(), std::string(kIdentity) + ",\"event\":\"offline\"}");
    lib->unionId(57);  // a later change reaches the next report
    lib->action(1);
    EXPECT_EQ(receiver.Receive(), "{\"app\":171,\"union\":57,\"ver\":\"3.0.0.20\",\"event\":\"action\",\"ids\":[1]}");
    lib->close(50);
}

// Each setter keeps only the low bits of its argument. 0xDEAD00AB gives app 0xAB = 171, and
// 0xBEEF6DC4 gives channel 0x6DC4 = 28100. Each versionEx word keeps its low 16 bits: 3, 0, 0 and
// 0x14 = 20. The first datagram therefore equals kIdentity exactly.
TEST(Library, OnlyTheCallersBitsOfEachSlotCount) {
    HmstatLibrary lib;
    UdpReceiver receiver;
    lib->appId(0xDEAD00AB);  // only the low byte is the application id
    lib->unionId(0xBEEF6DC4);  // only the low 16 bits are the channel id
    lib->versionEx(0x10003, 0xFFFF0000, 0x20000, 0x70014);
    lib->installAddr("127.0.0.1", receiver.Port());
    ASSERT_EQ(lib->init(), 1);
    lib->online();
    EXPECT_EQ(receiver.Receive(), std::string(kIdentity) + ",\"event\":\"online\"}");
    EXPECT_EQ(lib->version("4.5.6.7"), 1);
    EXPECT_EQ(lib->version("4.5.x"), 0);  // refused, the version stays
    EXPECT_EQ(lib->version("1.2.3.4.5"), 0);
    EXPECT_EQ(lib->version("70000"), 0);
    lib->online();
    EXPECT_EQ(receiver.Receive(), "{\"app\":171,\"union\":28100,\"ver\":\"4.5.6.7\",\"event\":\"online\"}");
    lib->close(50);
}

// Before init, the route address is set but the library is not started. A UDP event returns 0,
// httpPost returns -2, and nothing reaches the receiver.
TEST(Library, NothingIsSentBeforeInit) {
    HmstatLibrary lib;
    UdpReceiver receiver;
    lib->installAddr("127.0.0.1", receiver.Port());
    // The same arguments succeed in the routing tests, so the missing init is the only reason for
    // the 0.
    EXPECT_EQ(lib->mutilaction(kTwoIds, 2, 256), 0);
    EXPECT_EQ(lib->httpPost(CollectorUrl("/before-init").c_str(), nullptr, 0, 1), -2);
    EXPECT_EQ(receiver.Receive(100), "<none>");
    EXPECT_EQ(lib->close(50), 1);  // closing what never started is harmless
}

// Odd arguments: the documented result, no crash, and nothing sent.
struct OddCase {
    const char* name;
    std::function<int(const HmstatApi&)> call;
    // The result the call must give: 0 for the address, proxy, version, install and mutilaction
    // refusals, -1 for httpPost refusals, and 1 for close.
    int expected;
};

class OddArguments : public ::testing::TestWithParam<OddCase> {};

// A valid install address and a successful init mean anything the odd call let through would reach
// the receiver. After close it must still have received nothing.
TEST_P(OddArguments, AreRefused) {
    HmstatLibrary lib;
    UdpReceiver receiver;
    lib->installAddr("127.0.0.1", receiver.Port());
    ASSERT_EQ(lib->init(), 1);
    EXPECT_EQ(GetParam().call(*lib), GetParam().expected);
    lib->close(50);
    EXPECT_EQ(receiver.Receive(100), "<none>");
}

// The long host is 254 characters, the URL has a 2048-character path after the host, and the body
// is one byte over 64 KiB.
const std::string kLongHost(254, 'a');
const std::string kLongUrl = "http://127.0.0.1/" + std::string(2048, 'a');
const std::string kBigBody(64 * 1024 + 1, 'x');

// Both port 0 and port 65536 are refused, so these cases accept only ports 1 to 65535. A null id
// list is refused even with a count of 0, 65 ids are refused, and an unknown install kind is
// refused. close returns 1 for any wait argument.
INSTANTIATE_TEST_SUITE_P(
    Library, OddArguments,
    ::testing::Values(
        OddCase{"NullHost", [](const HmstatApi& a) { return a.installAddr(nullptr, 8100); }, 0},
        OddCase{"EmptyHost", [](const HmstatApi& a) { return a.dispatchAddr("", 8700); }, 0},
        OddCase{"LongHost", [](const HmstatApi& a) { return a.actionAddr(kLongHost.c_str(), 8100); }, 0},
        OddCase{"NegativePort", [](const HmstatApi& a) { return a.installAddr("127.0.0.1", -1); }, 0},
        OddCase{"PortZero", [](const HmstatApi& a) { return a.onlineAddr("127.0.0.1", 0); }, 0},
        OddCase{"PortTooHigh", [](const HmstatApi& a) { return a.loginoutAddr("127.0.0.1", 65536); }, 0},
        OddCase{"NullProxy", [](const HmstatApi& a) { return a.proxy(nullptr, 0); }, 0},
        OddCase{"NullVersion", [](const HmstatApi& a) { return a.version(nullptr); }, 0},
        OddCase{"CountZeroNullIds", [](const HmstatApi& a) { return a.mutilaction(nullptr, 0, 0); }, 0},
        OddCase{"NullIdsWithCount", [](const HmstatApi& a) { return a.mutilaction(nullptr, 5, 256); }, 0},
        OddCase{"NegativeCount", [](const HmstatApi& a) { return a.mutilaction(kTwoIds, -1, 256); }, 0},
        OddCase{"HugeCount", [](const HmstatApi& a) { return a.mutilaction(kTwoIds, 0x7FFFFFFF, 256); }, 0},
        OddCase{"SixtyFiveIds", [](const HmstatApi& a) { return a.mutilaction(kTwoIds, 65, 256); }, 0},
        OddCase{"UnknownKind", [](const HmstatApi& a) { return a.install(7); }, 0},
        OddCase{"NullUrl", [](const HmstatApi& a) { return a.httpPost(nullptr, nullptr, 0, 1); }, -1},
        OddCase{"EmptyUrl", [](const HmstatApi& a) { return a.httpPost("", nullptr, 0, 1); }, -1},
        OddCase{"NotHttp", [](const HmstatApi& a) { return a.httpPost("ftp://127.0.0.1/x", nullptr, 0, 0); }, -1},
        OddCase{"LongUrl", [](const HmstatApi& a) { return a.httpPost(kLongUrl.c_str(), nullptr, 0, 1); }, -1},
        OddCase{"NullBodyWithLength", [](const HmstatApi& a) { return a.httpPost("http://127.0.0.1/", nullptr, 10, 1); }, -1},
        OddCase{"BodyTooLong",
                [](const HmstatApi& a) { return a.httpPost("http://127.0.0.1/", kBigBody.data(), 64 * 1024 + 1, 1); }, -1},
        OddCase{"CloseNegative", [](const HmstatApi& a) { return a.close(-5); }, 1},
        OddCase{"CloseHuge", [](const HmstatApi& a) { return a.close(0x7FFFFFFF); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The -8100 call is refused and returns 0. The offline datagram still arrives, so the earlier
// address was kept.
TEST(Library, RefusedAddressKeepsTheEarlierOne) {
    HmstatLibrary lib;
    UdpReceiver receiver;
    EXPECT_EQ(lib->installAddr("127.0.0.1", receiver.Port()), 1);
    EXPECT_EQ(lib->installAddr("127.0.0.1", -8100), 0);
    ASSERT_EQ(lib->init(), 1);
    EXPECT_EQ(lib->offline(), 1);
    EXPECT_NE(receiver.Receive(), "<none>");
    lib->close(50);
}

// stat_http_post against the collector: 1 exactly when the server accepted the report.
struct PostCase {
    const char* name;
    std::string path;
    // Accepted responses (200 and 204) give 1. Any other status comes back as the HTTP code
    // itself, so a 302 is reported as 302 rather than as accepted.
    int expected;
};

class Posts : public ::testing::TestWithParam<PostCase> {};

TEST_P(Posts, ResultSaysWhetherAccepted) {
    ASSERT_NE(CollectorPort("HTTP"), 0) << "run beside the collector (tests/net/with_collector.py)";
    HmstatLibrary lib;
    SetShippedIdentity(*lib);
    ASSERT_EQ(lib->init(), 1);
    // install(1) makes the posted body carry "kind":1 and "report":"install".
    lib->install(1);
    // A path unique to this run, so the record search cannot match a request left over from an
    // earlier run.
    const std::string path = Unique(GetParam().path);
    EXPECT_EQ(lib->httpPost(CollectorUrl(path).c_str(), nullptr, 0, 1), GetParam().expected);
    // The timeout is 0, so the collector must already have logged the request by the time httpPost
    // has returned.
    const auto records = WaitForRecords([&](const CollectorRecord& r) { return r.path == path; }, 1,
                                        std::chrono::milliseconds(0));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].method, "POST");
    // With a null body and length 0, the library still sends its own JSON: the identity including
    // level, then the kind and the report name, with no body field.
    EXPECT_EQ(records[0].body,
              "{\"app\":171,\"union\":28100,\"level\":2,\"ver\":\"3.0.0.20\",\"kind\":1,\"report\":\"install\"}");
    // The record's line holds the logged headers as the collector writes them. Finding this pair
    // there checks the Content-Type header.
    EXPECT_NE(records[0].line.find("[\"Content-Type\", \"application/json\"]"), std::string::npos) << records[0].line;
    lib->close(50);
}

INSTANTIATE_TEST_SUITE_P(Library, Posts,
                         ::testing::Values(PostCase{"Ok", "/api/InstallStat?case=ok", 1},
                                           PostCase{"NoContent", "/status/204?case=nocontent", 1},
                                           PostCase{"ServerError", "/status/500?case=error", 500},
                                           PostCase{"NotFound", "/status/404?case=notfound", 404},
                                           PostCase{"Redirect", "/status/302?case=redirect", 302}),
                         [](const auto& info) { return std::string(info.param.name); });

// install(2) turns the report into "uninstall" with kind 2. A caller body that parses as JSON is
// nested as is under "body". One that does not parse is sent as an escaped string under
// "body_text".
TEST(Library, PostBodyIsNestedOrEscaped) {
    ASSERT_NE(CollectorPort("HTTP"), 0);
    HmstatLibrary lib;
    SetShippedIdentity(*lib);
    ASSERT_EQ(lib->init(), 1);
    lib->install(2);
    const std::string reason = "{\"come_from\":32772, \"content_ids\":\"1\"}";
    // The unescaped quote in the middle makes this text invalid JSON.
    const std::string broken = "{\"contact\":\"a\"b\"}";
    const std::string jsonPath = Unique("/body?case=json"), textPath = Unique("/body?case=text");
    EXPECT_EQ(lib->httpPost(CollectorUrl(jsonPath).c_str(), reason.data(), static_cast<int>(reason.size()), 1), 1);
    EXPECT_EQ(lib->httpPost(CollectorUrl(textPath).c_str(), broken.data(), static_cast<int>(broken.size()), 1), 1);
    // The prefix both bodies share, ending in the comma that comes before the body field.
    const std::string head = "{\"app\":171,\"union\":28100,\"level\":2,\"ver\":\"3.0.0.20\",\"kind\":2,\"report\":\"uninstall\",";
    // {} is a zero duration, the same as the 0 in Posts.
    const auto json = WaitForRecords([&](const CollectorRecord& r) { return r.path == jsonPath; }, 1, {});
    const auto text = WaitForRecords([&](const CollectorRecord& r) { return r.path == textPath; }, 1, {});
    ASSERT_EQ(json.size(), 1u);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(json[0].body, head + "\"body\":" + reason + "}");
    // Every quote in broken gains a backslash. Written inside a C++ literal, that appears here as
    // \\\".
    EXPECT_EQ(text[0].body, head + "\"body_text\":\"{\\\"contact\\\":\\\"a\\\"b\\\"}\"}");
    lib->close(50);
}

TEST(Library, ProxyCarriesTheReport) {
    ASSERT_NE(CollectorPort("HTTP"), 0);
    HmstatLibrary lib;
    SetShippedIdentity(*lib);
    // The collector also serves as the proxy. The request it logs then carries the absolute URL as
    // its path, which is why the search compares r.path with the whole url.
    EXPECT_EQ(lib->proxy("127.0.0.1", CollectorPort("HTTP")), 1);
    ASSERT_EQ(lib->init(), 1);
    lib->install(1);
    // The report's host is looked up by the proxy, not by the library: it need not resolve here.
    const std::string url = Unique("http://stat.example.invalid/api/InstallStat");
    EXPECT_EQ(lib->httpPost(url.c_str(), nullptr, 0, 1), 1);
    const auto records = WaitForRecords([&](const CollectorRecord& r) { return r.path == url; }, 1, {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].body,
              "{\"app\":171,\"union\":28100,\"level\":2,\"ver\":\"3.0.0.20\",\"kind\":1,\"report\":\"install\"}");
    lib->close(50);
}

TEST(Library, ClosedPortIsNotAcceptedAndQuick) {
    // CollectorPort("CLOSED") is nonzero only beside the collector, and nothing listens on that
    // port.
    ASSERT_NE(CollectorPort("CLOSED"), 0);
    HmstatLibrary lib;
    ASSERT_EQ(lib->init(), 1);
    const std::string url = "http://127.0.0.1:" + std::to_string(CollectorPort("CLOSED")) + "/api/InstallStat";
    const auto start = Clock::now();
    // A refused connection gives -3, and it must come back within 2.5 s.
    EXPECT_EQ(lib->httpPost(url.c_str(), nullptr, 0, 1), -3);
    EXPECT_LT(MillisecondsSince(start), 2500);
    lib->close(50);
}

// No network at all: nothing listens, the names do not resolve. The caller is held only briefly.
TEST(Library, NoNetworkBlocksOnlyBriefly) {
    HmstatLibrary lib;
    SetShippedIdentity(*lib);
    // The UDP route also names a host that does not resolve, so the event queued later fails in
    // its lookup on the worker.
    lib->installAddr("stat.example.invalid", 8100);
    ASSERT_EQ(lib->init(), 1);
    lib->install(1);
    auto start = Clock::now();
    const int posted = lib->httpPost("http://stat.example.invalid/api/InstallStat", nullptr, 0, 1);
    const long long postMs = MillisecondsSince(start);
    // Either failure code passes.
    EXPECT_TRUE(posted == -3 || posted == -4) << posted;
    // The limit for how long a failing post may hold the caller, with 100 ms of slack.
    EXPECT_LE(postMs, 4500 + 100);
    EXPECT_EQ(lib->mutilaction(kTwoIds, 2, 256), 1);  // queued; the lookup runs on the worker
    start = Clock::now();
    lib->close(50);
    const long long closeMs = MillisecondsSince(start);
    // close(50) must return within this bound even while the worker is still blocked in the name
    // lookup.
    EXPECT_LE(closeMs, 500 + 1000 + 100);
    lib.Unload();
    // A worker still inside the lookup holds the DLL until the lookup returns, then lets it go.
    start = Clock::now();
    while ((IsLoaded(L"hmstat.dll") || IsLoaded(L"udp_hm.dll")) && MillisecondsSince(start) < 60000) Sleep(20);
    const long long goneMs = MillisecondsSince(start);
    EXPECT_FALSE(IsLoaded(L"hmstat.dll"));
    EXPECT_FALSE(IsLoaded(L"udp_hm.dll"));
    // The three timings are printed for the log only. The checks above are the only limits on
    // them.
    std::printf("no network: stat_http_post %lld ms, stat_close(50) %lld ms, DLL gone %lld ms after FreeLibrary\n",
                postMs, closeMs, goneMs);
}

TEST(Library, CloseThenFreeLibraryLeavesNothingRunning) {
    // A precondition for the thread count. If an earlier test had left hmstat.dll loaded, its
    // worker would already be counted in threadsBefore.
    ASSERT_FALSE(IsLoaded(L"hmstat.dll"));
    const int threadsBefore = ThreadsOfThisProcess();
    HmstatLibrary lib;
    UdpReceiver receiver;
    SetShippedIdentity(*lib);
    lib->installAddr("127.0.0.1", receiver.Port());
    ASSERT_EQ(lib->init(), 1);
    EXPECT_TRUE(IsLoaded(L"udp_hm.dll"));
    EXPECT_GT(ThreadsOfThisProcess(), threadsBefore);  // the worker
    // Twenty queued actions. The end of the test requires all 20 to arrive, so close(50) must
    // finish the queue before it stops the worker.
    for (int i = 0; i < 20; ++i) lib->action(static_cast<uint32_t>(i));
    EXPECT_EQ(lib->close(50), 1);
    // Once close has returned, the companion must be unloaded and the worker gone.
    EXPECT_FALSE(IsLoaded(L"udp_hm.dll"));
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
    lib.Unload();
    EXPECT_FALSE(IsLoaded(L"hmstat.dll"));
    int received = 0;
    while (receiver.Receive(200) != "<none>") ++received;
    EXPECT_EQ(received, 20);  // the queued work was done within the wait
}

TEST(Library, CloseEndsAPostInFlight) {
    ASSERT_NE(CollectorPort("HTTP"), 0);
    HmstatLibrary lib;
    ASSERT_EQ(lib->init(), 1);
    // This path is logged by the collector but answered by no reply the post waits out; close is
    // what ends it.
    const std::string path = Unique("/slow/never");
    const std::string url = CollectorUrl(path);
    // A separate thread keeps the post blocked while this thread calls close. The lambda captures
    // lib and url by reference, so the future is finished before they go out of scope.
    auto post = std::async(std::launch::async, [&] { return lib->httpPost(url.c_str(), nullptr, 0, 1); });
    // Seeing the collector's record proves the request is in flight before close is called.
    ASSERT_EQ(WaitForRecords([&](const CollectorRecord& r) { return r.path == path; }, 1, std::chrono::seconds(3)).size(), 1u);
    const auto start = Clock::now();
    // A wait of 0 gives queued work no time, so the open transfer itself must be cancelled.
    lib->close(0);
    // The transfer was cancelled and the worker had ended before stat_close returned.
    EXPECT_FALSE(IsLoaded(L"udp_hm.dll"));
    EXPECT_LT(MillisecondsSince(start), 1500);
    ASSERT_EQ(post.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    // -5 is what a post ended by close returns.
    EXPECT_EQ(post.get(), -5);
    lib.Unload();
    EXPECT_FALSE(IsLoaded(L"hmstat.dll"));
}

TEST(Library, InitAgainAfterClose) {
    HmstatLibrary lib;
    UdpReceiver receiver;
    lib->installAddr("127.0.0.1", receiver.Port());
    ASSERT_EQ(lib->init(), 1);
    lib->close(10);
    EXPECT_EQ(lib->offline(), 0);  // closed: nothing is queued
    // Init after a close starts the library again, and offline is queued and sent.
    ASSERT_EQ(lib->init(), 1);
    EXPECT_EQ(lib->offline(), 1);
    EXPECT_NE(receiver.Receive(), "<none>");
    lib->close(10);
}

// The companion on its own: what hmstat.dll relies on when it hands over a datagram.
TEST(Companion, SendsOrSaysWhyNot) {
    // The companion is loaded directly from the staged payload folder, found relative to the test
    // program, with hmstat.dll not involved.
    ravlo::unique_hmodule udp(LoadLibraryW(BesideTestProgram(L"..\\..\\demo-payload\\udp_hm.dll").c_str()));
    ASSERT_TRUE(udp);
    using Send = int(__stdcall*)(const char*, int, const char*, int);
    using Call = int(__stdcall*)();
    const auto startup = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(udp.get(), "udp_hm_startup")));
    const auto send = reinterpret_cast<Send>(reinterpret_cast<void*>(GetProcAddress(udp.get(), "udp_hm_send")));
    const auto cleanup = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(udp.get(), "udp_hm_cleanup")));
    ASSERT_TRUE(startup && send && cleanup);
    UdpReceiver receiver;
    // startup must come before any send, and cleanup pairs with it at the end.
    ASSERT_EQ(startup(), 1);
    const std::string text = "{\"event\":\"online\"}";
    const int size = static_cast<int>(text.size());
    // Bad arguments return -1: a null host, a port of 0 or below, null data, a negative length,
    // and 65508 bytes, one more than the 65507-byte UDP payload limit over IPv4.
    EXPECT_EQ(send(nullptr, receiver.Port(), text.data(), size), -1);
    EXPECT_EQ(send("127.0.0.1", 0, text.data(), size), -1);
    EXPECT_EQ(send("127.0.0.1", -5, text.data(), size), -1);
    EXPECT_EQ(send("127.0.0.1", receiver.Port(), nullptr, size), -1);
    EXPECT_EQ(send("127.0.0.1", receiver.Port(), text.data(), -1), -1);
    EXPECT_EQ(send("127.0.0.1", receiver.Port(), text.data(), 65508), -1);
    // A host that does not resolve returns -2.
    EXPECT_EQ(send("stat.example.invalid", 8100, text.data(), size), -2);
    EXPECT_EQ(receiver.Receive(50), "<none>");
    // On success the call returns the byte count, 18 for this text.
    EXPECT_EQ(send("127.0.0.1", receiver.Port(), text.data(), size), size);
    EXPECT_EQ(receiver.Receive(), text);
    EXPECT_EQ(cleanup(), 1);
}

TEST(Library, CompanionComesOnlyFromItsOwnFolder) {
    // A copy of hmstat.dll alone in a folder of its own, and a udp_hm.dll where a search by name
    // would find it first (beside the program).
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the folder name keeps runs that happen at the same time apart.
    const std::wstring folder = std::wstring(temp) + L"hmstat-alone-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\hmstat.dll";
    // The planted copy sits beside the test program, where a search by bare name would find it
    // before any other.
    const std::wstring planted = BesideTestProgram(L"udp_hm.dll");
    ASSERT_TRUE(CopyFileW(StagedHmstatPath().c_str(), copy.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(BesideTestProgram(L"..\\..\\demo-payload\\udp_hm.dll").c_str(), planted.c_str(), FALSE));
    {
        HmstatLibrary lib(copy);
        ASSERT_TRUE(lib.Loaded());
        // hmstat.dll's own folder has no udp_hm.dll, so init fails with 0. The planted copy must
        // not be loaded in its place.
        EXPECT_EQ(lib->init(), 0);
        EXPECT_FALSE(IsLoaded(L"udp_hm.dll"));
        // Nothing was started, so nothing is queued.
        EXPECT_EQ(lib->offline(), 0);
        lib->close(0);
    }
    // The planted file can be deleted only because no module of this process has it mapped.
    EXPECT_TRUE(DeleteFileW(planted.c_str()));
    EXPECT_TRUE(DeleteFileW(copy.c_str()));  // unloaded: the file is free
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
