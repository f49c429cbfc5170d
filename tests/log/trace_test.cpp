/*
 * Tests for QEL_TRACE and QEL_TRACE_LASTERROR, which format wide text and send each line to a sink
 * with the tag "qv " in front. TraceCapture swaps that sink for a buffer and restores it when
 * destroyed.
 */
#include "log/trace.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/trace_capture.h"

namespace {

using ravlo::test::TraceCapture;

struct LengthCase {
    const char* name;
    size_t messageLength;
    size_t expectedLineLength;  // tag included, terminator excluded
};

class TraceLineLength : public ::testing::TestWithParam<LengthCase> {};

// A line holds at most 1023 units: the 3-unit tag plus 1020 message units, so 1021 units of
// message are cut back to 1023.
TEST_P(TraceLineLength, LongMessagesAreCutAtTheLine) {
    TraceCapture capture;
    const std::wstring message(GetParam().messageLength, L'x');
    QEL_TRACE(L"%s", message.c_str());
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), GetParam().expectedLineLength);
    EXPECT_EQ(lines[0].substr(0, 3), L"qv ");
    EXPECT_EQ(lines[0].find_first_not_of(L'x', 3), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, TraceLineLength,
                         ::testing::Values(LengthCase{"Empty", 0, 3}, LengthCase{"Short", 10, 13},
                                           LengthCase{"ExactlyFits", 1020, 1023}, LengthCase{"OneOver", 1021, 1023},
                                           LengthCase{"FarOver", 5000, 1023}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Trace, FormatsWideArgumentsWithTheTag) {
    TraceCapture capture;
    QEL_TRACE(L"LoadResource failed. Type : %s ID : %s\r\n", L"LUA", L"中文.LUAC");
    QEL_TRACE(L" szObjectName = %s ", L"Global\\x171");
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"qv LoadResource failed. Type : LUA ID : 中文.LUAC\r\n");
    EXPECT_EQ(lines[1], L"qv  szObjectName = Global\\x171 ");
}

// The macro gives three lines, each repeating the message and then "qv file:", "qv line:" or "qv
// err:" with the last error set before the call.
TEST(Trace, LastErrorGivesThreeLocationLinesWithTheFailedCallsError) {
    TraceCapture capture;
    SetLastError(ERROR_FILE_NOT_FOUND);
    QEL_TRACE_LASTERROR(L"LockResource failed.");
    // Taken one line below the macro, so the macro must stay directly above it.
    const int line = __LINE__ - 1;
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], L"qv LockResource failed.qv file:tests/log/trace_test.cpp\r\n");
    EXPECT_EQ(lines[1], L"qv LockResource failed.qv line:" + std::to_wstring(line) + L"\r\n");
    EXPECT_EQ(lines[2], L"qv LockResource failed.qv err:2\r\n");
}

TEST(Trace, SinkCanBeRestored) {
    {
        TraceCapture capture;
        QEL_TRACE(L"captured");
        EXPECT_TRUE(capture.Contains(L"captured"));
    }
    // After the capture ends the platform sink is back; tracing must not touch the old buffer.
    QEL_TRACE(L"to the debugger");
    // A new capture starts with an empty buffer even though a trace was sent just before it.
    TraceCapture again;
    EXPECT_TRUE(again.Lines().empty());
}

}  // namespace
