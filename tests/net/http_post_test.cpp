// Lua_HttpPost in a private engine, its network attempts answered through the client's seam: what it
// hands the client, what it answers the script and what it traces.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "tests/net/attempt_recorder.h"
#include "tests/support/lua_snippets.h"
#include "tests/support/trace_capture.h"

namespace {

using ravlo::test::AttemptRecorder;
using ravlo::test::RunLua;
using ravlo::test::TestEngine;
using ravlo::test::TraceCapture;

// One script outcome. The size of `answers` is also the number of attempts expected. `result` is
// the script's return as text. `trace` is the expected trace, carrying the final CURLcode as a
// number.
struct PostCase {
    const char* name;
    std::deque<CURLcode> answers;
    const char* result;
    const wchar_t* trace;
};

class HttpPostResult : public ::testing::TestWithParam<PostCase> {};

// The script gets true only when the last attempt returned CURLE_OK, including when CURLE_OK came
// from the resolution retry.
TEST_P(HttpPostResult, TrueExactlyWhenTheTransferCompleted) {
    const PostCase& c = GetParam();
    TestEngine engine;
    TraceCapture traces;
    AttemptRecorder recorder(c.answers);
    // The loopback port is never reached: every attempt is answered from the recorder's queue.
    const auto r = RunLua(engine, R"(return Lua_HttpPost("http://127.0.0.1:9/r", '{"a":1}'))");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, c.result);
    // Each queued code is consumed exactly once. An extra attempt would go to libcurl, and a
    // missing one would leave a code unused.
    EXPECT_EQ(recorder.Attempts().size(), c.answers.size());
    EXPECT_TRUE(traces.Contains(c.trace)) << c.trace;
}

INSTANTIATE_TEST_SUITE_P(
    HttpPost, HttpPostResult,
    ::testing::Values(PostCase{"completed", {CURLE_OK}, "true", L"Post Url code: 0"},
                      PostCase{"refused", {CURLE_COULDNT_CONNECT}, "false", L"Post Url code: 7"},
                      PostCase{"timed_out", {CURLE_OPERATION_TIMEDOUT}, "false", L"Post Url code: 28"},
                      PostCase{"empty_reply", {CURLE_GOT_NOTHING}, "false", L"Post Url code: 52"},
                      PostCase{"unresolved_twice",
                               {CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_RESOLVE_HOST},
                               "false",
                               L"Post Url code: 6"},
                      PostCase{"resolved_on_retry", {CURLE_COULDNT_RESOLVE_HOST, CURLE_OK}, "true",
                               L"Post Url code: 0"}),
    [](const ::testing::TestParamInfo<PostCase>& info) { return std::string(info.param.name); });

TEST(HttpPost, TheScriptsBytesReachTheClientUnchanged) {
    TestEngine engine;
    AttemptRecorder recorder({CURLE_OK});
    // UTF-8 text in the URL and the body, and a byte that is not UTF-8 at all: no conversion.
    const auto r = RunLua(engine, "return Lua_HttpPost('http://127.0.0.1:9/\xE6\xB5\x8B?q=\xC3\xBC', "
                                  "'{\"name\":\"\xE5\x90\x8D\xE5\xAD\x97\",\"raw\":\"\xFF\"}')");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, "true");
    ASSERT_EQ(recorder.Attempts().size(), 1u);
    // Byte-for-byte comparison: any re-encoding of the UTF-8 text or of the lone 0xFF byte would
    // fail here.
    EXPECT_EQ(recorder.Attempts()[0].url, "http://127.0.0.1:9/\xE6\xB5\x8B?q=\xC3\xBC");
    EXPECT_EQ(recorder.Attempts()[0].body, "{\"name\":\"\xE5\x90\x8D\xE5\xAD\x97\",\"raw\":\"\xFF\"}");
}

// Checks which text reaches the client as the body for a number and for a table.
TEST(HttpPost, NumbersAreSentAsTheirTextAndOtherValuesAsEmptyText) {
    TestEngine engine;
    AttemptRecorder recorder({CURLE_OK, CURLE_OK});
    // Both calls share the engine and the recorder, so the two queued codes answer them in order.
    ASSERT_EQ(RunLua(engine, "return Lua_HttpPost('http://h.ravlo.invalid/', 12.5)").value, "true");
    ASSERT_EQ(RunLua(engine, "return Lua_HttpPost('http://h.ravlo.invalid/', {})").value, "true");
    ASSERT_EQ(recorder.Attempts().size(), 2u);
    // The Lua number 12.5 reaches the client as its text "12.5". The table in the second call
    // becomes empty text.
    EXPECT_EQ(recorder.Attempts()[0].body, "12.5");
    EXPECT_EQ(recorder.Attempts()[1].body, "");
}

struct RefusedCase {
    const char* name;
    const char* call;
};

class HttpPostRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(HttpPostRefused, IsFalseWithoutARequest) {
    TestEngine engine;
    TraceCapture traces;
    // A code is queued so that a request slipping through would be recorded and answered here
    // rather than sent.
    AttemptRecorder recorder({CURLE_OK});
    const auto r = RunLua(engine, GetParam().call);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, "false");
    // No attempt at all: the argument check happens before the client is used.
    EXPECT_TRUE(recorder.Attempts().empty());
    // No "Post Url code" trace either, which shows the call stopped before any request was made.
    EXPECT_FALSE(traces.Contains(L"Post Url code"));
}

INSTANTIATE_TEST_SUITE_P(
    HttpPost, HttpPostRefused,
    ::testing::Values(RefusedCase{"empty_url", "return Lua_HttpPost('', '{}')"},
                      RefusedCase{"nil_url", "return Lua_HttpPost(nil, '{}')"},
                      RefusedCase{"no_arguments", "return Lua_HttpPost()"},
                      RefusedCase{"table_url", "return Lua_HttpPost({}, '{}')"},
                      // libcurl would read only up to the NUL: another address, or a cut body.
                      RefusedCase{"nul_in_url", "return Lua_HttpPost('http://a.example/\\0http://b.example/', '{}')"},
                      RefusedCase{"nul_in_body", "return Lua_HttpPost('http://a.example/', '{\"a\":1}\\0{\"b\":2}')"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
