// A GoogleTest program whose run and ending are chosen by its environment, for
// tools/test-wine-suite.sh (the test of tools/wine-suite.sh's retry rule and displays).
//   FAKE_CASES    pass (default): three cases pass; fail: one of them fails; skip: one is skipped;
//                 die: the process ends (FAKE_EXIT) in the middle of the second case
//   FAKE_EXIT     the process's exit code after the summary (by default the run's own result)
//   FAKE_ONCE     a file: FAKE_EXIT applies only while it does not exist (it is made then)
//   FAKE_RUNS     a file that gets one line per run
//   FAKE_SCREEN   set: prints the DISPLAY variable and the screen width Windows reports
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void AppendLine(const std::string& file, const char* line) {
    if (FILE* out = std::fopen(file.c_str(), "a")) {
        std::fputs(line, out);
        std::fclose(out);
    }
}

int ExitCode() { return std::atoi(Env("FAKE_EXIT").c_str()); }

TEST(Fake, First) { EXPECT_EQ(2 + 2, 4); }

TEST(Fake, Second) {
    if (Env("FAKE_CASES") == "die") {
        std::fflush(stdout);
        ExitProcess(ExitCode());
    }
    if (Env("FAKE_CASES") == "skip") GTEST_SKIP() << "skipped on request";
    EXPECT_NE(Env("FAKE_CASES"), "fail") << "failed on request";
}

TEST(Fake, Screen) {
    if (!Env("FAKE_SCREEN").empty())
        std::printf("DISPLAY=%s width=%d\n", Env("DISPLAY").c_str(), GetSystemMetrics(SM_CXSCREEN));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!Env("FAKE_RUNS").empty()) AppendLine(Env("FAKE_RUNS"), "run\n");
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    if (Env("FAKE_EXIT").empty()) return result;
    const std::string once = Env("FAKE_ONCE");
    if (!once.empty()) {
        if (GetFileAttributesA(once.c_str()) != INVALID_FILE_ATTRIBUTES) return result;
        AppendLine(once, "ended once\n");
    }
    ExitProcess(ExitCode());
}
