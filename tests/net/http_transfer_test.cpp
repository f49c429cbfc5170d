// The HTTP client over the network, against the loopback collector that tests/net/with_collector.py
// starts beside this program (its ports come in RAVLO_COLLECTOR_*).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/http_client.h"
#include "tests/net/attempt_recorder.h"
#include "tests/net/process_log.h"
#include "tests/support/child_run.h"

namespace {

using namespace std::chrono_literals;

// Copies each wide character into a char, which keeps the ASCII digits of a port. An unset
// variable gives empty text, which SetUp rejects.
std::string Port(const wchar_t* name) {
    const std::wstring value = ravlo::test::EnvironmentText(name);
    return std::string(value.begin(), value.end());
}

class Transfer : public ::testing::Test {
protected:
    // All three ports must be set. The ASSERT in SetUp stops the test before the body runs against
    // empty ports.
    void SetUp() override {
        http_ = Port(L"RAVLO_COLLECTOR_HTTP");
        https_ = Port(L"RAVLO_COLLECTOR_HTTPS");
        closed_ = Port(L"RAVLO_COLLECTOR_CLOSED");
        ASSERT_FALSE(http_.empty() || https_.empty() || closed_.empty())
            << "run through tests/net/with_collector.py: no collector ports in the environment";
    }
    std::string Http(const std::string& path) const { return "http://127.0.0.1:" + http_ + path; }
    std::string Https(const std::string& path) const { return "https://127.0.0.1:" + https_ + path; }

    // A client as Lua_HttpPost makes it.
    static CHttpClient Client() {
        // The timeouts are in seconds: timeout 2 in ATimeLimitEndsAnUnansweredRequest ends the
        // request at about 2 s.
        CHttpClient client;
        client.debug = false;
        client.useFallbackDns = false;
        client.connectTimeout = 13;
        client.timeout = 15;
        return client;
    }

    std::string http_, https_, closed_;
};

TEST_F(Transfer, AResponseInSeveralChunksIsAppendedWhole) {
    CHttpClient client = Client();
    // Post appends to the response, so text already in it must survive in front of the six chunks.
    std::string response = "kept:";
    EXPECT_EQ(client.Post(Http("/chunked/6").c_str(), "{}", response), CURLE_OK);
    EXPECT_EQ(response, "kept:part-1;part-2;part-3;part-4;part-5;part-6;");
}

TEST_F(Transfer, ALargeResponseArrivesWhole) {
    CHttpClient client = Client();
    std::string response;
    EXPECT_EQ(client.Post(Http("/big/300000").c_str(), "{}", response), CURLE_OK);
    // The size is checked first, with an ASSERT, so substr(299990) reads inside the response.
    ASSERT_EQ(response.size(), 300000u);
    // Checks the last ten of the 300000 bytes.
    EXPECT_EQ(response.substr(299990), "0123456789");
}

// An HTTP error status still completes the transfer with CURLE_OK. The status is visible only in
// the body.
TEST_F(Transfer, AnErrorStatusIsACompletedTransfer) {
    CHttpClient client = Client();
    std::string response;
    EXPECT_EQ(client.Post(Http("/status/500").c_str(), "{}", response), CURLE_OK);
    EXPECT_EQ(response, "{\"status\": 500}");
}

TEST_F(Transfer, ASelfSignedCertificateIsAccepted) {
    CHttpClient client = Client();
    std::string response;
    EXPECT_EQ(client.Post(Https("/status/201").c_str(), "{}", response), CURLE_OK);
    EXPECT_EQ(response, "{\"status\": 201}");
}

TEST_F(Transfer, AClosedPortFailsAtOnce) {
    CHttpClient client = Client();
    std::string response;
    const auto started = std::chrono::steady_clock::now();
    // Refused at once: the 3 s bound is far below the connectTimeout of 13 set by Client.
    EXPECT_EQ(client.Post(("http://127.0.0.1:" + closed_ + "/").c_str(), "{}", response), CURLE_COULDNT_CONNECT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(Transfer, ATimeLimitEndsAnUnansweredRequest) {
    CHttpClient client = Client();
    client.timeout = 2;  // the request's own limit, so the case stays short
    std::string response;
    const auto started = std::chrono::steady_clock::now();
    // /slow/never never answers, so only the client's own limit ends the request.
    EXPECT_EQ(client.Post(Http("/slow/never").c_str(), "{}", response), CURLE_OPERATION_TIMEDOUT);
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound of 1900 ms shows the limit actually waited about 2 s. The 5 s upper bound
    // shows it did not fall back to the 15 s default.
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 5s);
}

TEST_F(Transfer, AnUnresolvableNameIsTriedTwiceTheSecondTimeWithTheFallbackServers) {
    // No queued answers, so both attempts go to libcurl, and the .invalid name fails to resolve
    // each time.
    ravlo::test::AttemptRecorder recorder;  // observes, libcurl answers
    CHttpClient client = Client();
    std::string response;
    EXPECT_EQ(client.Post("http://collector.ravlo.invalid/r", "{}", response), CURLE_COULDNT_RESOLVE_HOST);
    ASSERT_EQ(recorder.Attempts().size(), 2u);
    EXPECT_FALSE(recorder.Attempts()[0].fallbackDns);
    EXPECT_TRUE(recorder.Attempts()[1].fallbackDns);
    // After the retry, the client leaves the fallback switch on.
    EXPECT_TRUE(client.useFallbackDns);
}

TEST_F(Transfer, TheDebugFlagAloneDecidesWhetherTheTransferIsLogged) {
    ravlo::test::OpenProcessLog();
    // The off pass runs first, and each pass has its own marker, so one pass's lines cannot
    // satisfy the other's checks.
    for (const bool debug : {false, true}) {
        const std::string marker = std::string("dbg-") + (debug ? "on-" : "off-") + std::to_string(GetTickCount());
        CHttpClient client = Client();
        client.debug = debug;
        std::string response;
        ASSERT_EQ(client.Post(Http("/debug/" + marker).c_str(), ("{\"m\":\"" + marker + "\"}").c_str(), response),
                  CURLE_OK);
        const std::string log = ravlo::test::ProcessLogText();
        // The request line and the body are searched by this pass's marker, which is sent in both
        // the path and the JSON.
        const bool headerOut = log.find("[HEADER_OUT] POST /debug/" + marker) != std::string::npos;
        const bool dataOut = log.find("[DATA_OUT] {\"m\":\"" + marker + "\"}") != std::string::npos;
        EXPECT_EQ(headerOut, debug) << log;
        EXPECT_EQ(dataOut, debug) << log;
        if (debug) {
            // Checked only when debug is on: the response header and body, plus at least one TEXT
            // line.
            EXPECT_NE(log.find("[HEADER_IN] HTTP/1.1 200 OK"), std::string::npos) << log;
            EXPECT_NE(log.find("[DATA_IN] {\"ok\":true}"), std::string::npos) << log;
            EXPECT_NE(log.find("[TEXT] "), std::string::npos) << log;
        }
    }
}

}  // namespace
