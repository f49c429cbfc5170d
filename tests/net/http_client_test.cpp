// The HTTP client without a network: its retry rule (through the attempt seam), its write callback
// and its debug callback.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "tests/net/attempt_recorder.h"
#include "tests/net/process_log.h"
#include "tests/support/trace_capture.h"

namespace {

using ravlo::test::AttemptRecorder;

// One retry scenario. `answers` are the codes the attempts get, in order. `result` is what Post
// must return. The size of `fallbackPerAttempt` is the number of attempts expected.
struct RetryCase {
    const char* name;
    bool fallbackAtStart;
    std::deque<CURLcode> answers;
    CURLcode result;
    std::vector<bool> fallbackPerAttempt;  // one entry per attempt made
};

class Retry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(Retry, OnlyANameResolutionFailureIsTriedOnceMoreWithTheFallbackServers) {
    const RetryCase& c = GetParam();
    // Declared before the client, so the capture is alive for the whole of Post and sees the retry
    // trace.
    ravlo::test::TraceCapture traces;
    AttemptRecorder recorder(c.answers);
    CHttpClient client;
    client.useFallbackDns = c.fallbackAtStart;
    std::string response;
    EXPECT_EQ(client.Post("http://x.ravlo.invalid/r", "{}", response), c.result);

    const auto& attempts = recorder.Attempts();
    // An ASSERT, so the loop below never indexes past the expected list when the attempt count is
    // wrong.
    ASSERT_EQ(attempts.size(), c.fallbackPerAttempt.size());
    for (size_t i = 0; i < attempts.size(); ++i) {
        // Attempts are numbered from 1, so the retry is always number 2.
        EXPECT_EQ(attempts[i].number, static_cast<int>(i + 1));
        EXPECT_EQ(attempts[i].fallbackDns, c.fallbackPerAttempt[i]) << "attempt " << i + 1;
        EXPECT_EQ(attempts[i].url, "http://x.ravlo.invalid/r");
    }
    // A second attempt happens only after a first resolution failure, so two recorded attempts
    // mean the client retried.
    const bool retried = attempts.size() == 2;
    // The switch stays on after a retry. For example, resolution_then_success ends with
    // useFallbackDns true even though the retry succeeded, and fallback_from_the_start stays true
    // with one attempt.
    EXPECT_EQ(client.useFallbackDns, c.fallbackAtStart || retried);
    EXPECT_EQ(traces.Contains(L"once more with the fallback name servers"), retried);
}

// A second attempt is made only when the first attempt fails with CURLE_COULDNT_RESOLVE_HOST while
// fallback is off. A proxy resolution failure, any other error, or fallback already on gives
// exactly one attempt.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, Retry,
    ::testing::Values(
        RetryCase{"resolution_fails_twice", false, {CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_RESOLVE_HOST},
                  CURLE_COULDNT_RESOLVE_HOST, {false, true}},
        RetryCase{"resolution_then_success", false, {CURLE_COULDNT_RESOLVE_HOST, CURLE_OK}, CURLE_OK, {false, true}},
        RetryCase{"resolution_then_timeout", false, {CURLE_COULDNT_RESOLVE_HOST, CURLE_OPERATION_TIMEDOUT},
                  CURLE_OPERATION_TIMEDOUT, {false, true}},
        RetryCase{"success", false, {CURLE_OK}, CURLE_OK, {false}},
        RetryCase{"connection_refused", false, {CURLE_COULDNT_CONNECT}, CURLE_COULDNT_CONNECT, {false}},
        RetryCase{"timeout", false, {CURLE_OPERATION_TIMEDOUT}, CURLE_OPERATION_TIMEDOUT, {false}},
        RetryCase{"proxy_not_resolved", false, {CURLE_COULDNT_RESOLVE_PROXY}, CURLE_COULDNT_RESOLVE_PROXY, {false}},
        RetryCase{"fallback_from_the_start", true, {CURLE_COULDNT_RESOLVE_HOST}, CURLE_COULDNT_RESOLVE_HOST, {true}}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

TEST(HttpClient, TheFallbackServersAreHandedToLibcurlOnlyForTheRetry) {
    // Two queued failures force the retry without touching the network, but the option result is
    // still what libcurl returned when the client set it.
    AttemptRecorder recorder({CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_RESOLVE_HOST});
    CHttpClient client;
    std::string response;
    client.Post("http://x.ravlo.invalid/", "{}", response);
    ASSERT_EQ(recorder.Attempts().size(), 2u);
    EXPECT_EQ(recorder.Attempts()[0].dnsOptionResult, CURLE_OK);  // not set at all
    // This libcurl resolves names with its threaded resolver, which takes no server list: it
    // refuses the option and the retry asks the system resolver again.
    EXPECT_NE(recorder.Attempts()[1].dnsOptionResult, CURLE_OK);
}

TEST(HttpClient, ANullBodyIsSentAsEmptyText) {
    AttemptRecorder recorder({CURLE_OK});
    CHttpClient client;
    std::string response;
    // Port 9 is never contacted: the queued CURLE_OK answers the attempt.
    EXPECT_EQ(client.Post("http://127.0.0.1:9/", nullptr, response), CURLE_OK);
    ASSERT_EQ(recorder.Attempts().size(), 1u);
    EXPECT_EQ(recorder.Attempts()[0].body, "");  // never null: libcurl would read standard input
}

TEST(HttpClient, OnWriteDataAppendsEveryPieceToTheResponse) {
    std::string response = "before:";
    char piece1[] = "abc";
    // Holds an embedded NUL, so the count must come from size times nmemb, not from strlen: 3 × 1
    // = 3 bytes.
    char piece2[] = {'d', '\0', 'e'};
    // The callback returns size × nmemb, here 1 × 3, which tells libcurl every byte was taken.
    EXPECT_EQ(OnWriteData(piece1, 1, 3, &response), 3u);
    EXPECT_EQ(OnWriteData(piece2, 3, 1, &response), 3u);
    // The result is 7 + 3 + 3 = 13 bytes, with the NUL kept in place and the earlier "before:"
    // text kept in front.
    EXPECT_EQ(response, std::string("before:abcd\0e", 13));
    EXPECT_EQ(OnWriteData(piece1, 1, 3, nullptr), 0u);  // no response: libcurl ends the transfer
}

// The lines of `log` that contain `needle`, without their line ends.
std::vector<std::string> LinesWith(const std::string& log, const std::string& needle) {
    // A final line with no line end is still examined. Setting start to end + 1 past the last byte
    // ends the loop.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        // Strips a trailing CR so a CRLF log matches the same way as an LF log.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find(needle) != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size check comes first, so the offset passed to compare never wraps below zero.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// libcurl's event text is not NUL-terminated: each line holds exactly `size` bytes, whatever follows.
TEST(HttpClient, OnDebugWritesTheFiveEventKindsWithExactlyTheEventsBytes) {
    // The log must be open before OnDebug writes, or the lines would not be in the file read back.
    ravlo::test::OpenProcessLog();
    // The tick count makes these event lines unique among everything else other tests write to the
    // same log.
    const std::string marker = "evt" + std::to_string(GetTickCount());
    struct Kind {
        curl_infotype type;
        const char* tag;
        bool logged;
    };
    // The two SSL kinds carry logged=false: they must leave no line at all.
    const Kind kinds[] = {{CURLINFO_TEXT, "[TEXT] ", true},           {CURLINFO_HEADER_IN, "[HEADER_IN] ", true},
                          {CURLINFO_HEADER_OUT, "[HEADER_OUT] ", true}, {CURLINFO_DATA_IN, "[DATA_IN] ", true},
                          {CURLINFO_DATA_OUT, "[DATA_OUT] ", true},     {CURLINFO_SSL_DATA_IN, "[SSL_IN] ", false},
                          {CURLINFO_SSL_DATA_OUT, "[SSL_OUT] ", false}};
    for (const Kind& k : kinds) {
        // The event's bytes, then a sentinel that must never reach the log (no terminating zero).
        std::string buffer = marker + "-" + std::to_string(k.type) + "SENTINEL-PAST-SIZE";
        // Exactly the length of marker + "-" + the type's digits, so "SENTINEL" starts at
        // buffer[size] and lies just outside the event.
        const size_t size = marker.size() + 1 + std::to_string(k.type).size();
        // Called with a null handle and null user pointer. The callback must still return 0.
        EXPECT_EQ(OnDebug(nullptr, k.type, buffer.data(), size, nullptr), 0);
    }
    const std::string log = ravlo::test::ProcessLogText();
    EXPECT_EQ(log.find("SENTINEL"), std::string::npos) << log;
    for (const Kind& k : kinds) {
        const std::string event = marker + "-" + std::to_string(k.type);
        const std::vector<std::string> lines = LinesWith(log, event);
        if (!k.logged) {
            // The streamed message is built only when the expectation fails, so lines.front() is
            // read only when lines is non-empty.
            EXPECT_TRUE(lines.empty()) << k.tag << lines.front();
            continue;
        }
        // Exactly one line per logged kind: a duplicate write would also fail here.
        ASSERT_EQ(lines.size(), 1u) << k.tag << "\n" << log;
        // "... [http_client.cpp OnDebug: <line>] [TEXT] <event>" and nothing after the event.
        const std::string tail = "] " + std::string(k.tag) + event;
        EXPECT_TRUE(EndsWith(lines[0], tail)) << lines[0];
        const size_t prefix = lines[0].find("[http_client.cpp OnDebug: ");
        ASSERT_NE(prefix, std::string::npos) << lines[0];
        // 26 is the length of "[http_client.cpp OnDebug: ". The number is what lies between that
        // prefix and the tail; for "…[http_client.cpp OnDebug: 57] [TEXT] evt…" it is "57".
        const std::string number = lines[0].substr(prefix + 26, lines[0].size() - tail.size() - prefix - 26);
        EXPECT_FALSE(number.empty());
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << lines[0];
    }
}

TEST(HttpClient, OnDebugKeepsBytesAfterANulInsideTheEvent) {
    ravlo::test::OpenProcessLog();
    const std::string marker = "nul" + std::to_string(GetTickCount());
    // The event is marker plus the 3 bytes "A\0B". The size passed below stops right before
    // "SENTINEL".
    std::string buffer = marker + std::string("A\0B", 3) + "SENTINEL";
    OnDebug(nullptr, CURLINFO_DATA_IN, buffer.data(), marker.size() + 3, nullptr);
    const std::string log = ravlo::test::ProcessLogText();
    // The needle is built with an explicit length of 3, so the NUL is part of what must appear in
    // the log.
    EXPECT_NE(log.find("[DATA_IN] " + marker + std::string("A\0B", 3)), std::string::npos);
    EXPECT_EQ(log.find("SENTINEL"), std::string::npos);
}

}  // namespace
