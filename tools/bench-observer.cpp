// Observer benchmark, the Windows side (driven by tools/bench-observer.sh under Wine): what observing
// a run costs (tests/support/child_observer.h: the child as a debuggee, its debug output and
// dialogs recorded) next to a plain start-and-wait of the same trivial child.
//
//   observer_bench.exe [RUNS]   RUNS of each kind (default 20); observer_child.exe lies beside it
//
// Prints one line of medians and means; exits with 1 if any run did not start or end with 0.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "tests/support/child_observer.h"
#include "tests/support/scratch_dir.h"

namespace {

using ravlo::unique_handle;
using ravlo::test::ObservedRun;
using ravlo::test::RunObserved;
using ravlo::test::RunOptions;
using Clock = std::chrono::steady_clock;

bool PlainRun(const std::wstring& exe) {
    std::wstring commandLine = L"\"" + exe + L"\" exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &created))
        return false;
    unique_handle process(created.hProcess), thread(created.hThread);
    DWORD code = 1;
    return WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0 && GetExitCodeProcess(process.get(), &code) &&
           code == 0;
}

bool ObservedChildRun(const std::wstring& exe) {
    RunOptions options;
    options.exe = exe;
    options.arguments = L"exit 0";
    options.timeout = std::chrono::seconds(30);
    const ObservedRun run = RunObserved(options);
    return run.started && !run.timedOut && run.exitCode == 0;
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

double Mean(const std::vector<double>& times) {
    double sum = 0;
    for (double time : times) sum += time;
    return sum / static_cast<double>(times.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    if (runs < 1) {
        std::fprintf(stderr, "usage: observer_bench.exe [RUNS >= 1]\n");
        return 2;
    }
    const std::wstring exe = ravlo::test::BesideTestProgram(L"observer_child.exe");
    if (GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "observer_bench: observer_child.exe is not beside this program\n");
        return 2;
    }
    // Alternating the two kinds keeps drifts of the machine's load out of the difference; the
    // medians keep out the odd run delayed by another process.
    PlainRun(exe);  // warm the caches before either series
    std::vector<double> plain, observed;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        Clock::time_point began = Clock::now();
        if (!PlainRun(exe)) {
            std::fprintf(stderr, "plain run %d failed\n", i);
            ++failures;
        }
        plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        began = Clock::now();
        if (!ObservedChildRun(exe)) {
            std::fprintf(stderr, "observed run %d failed\n", i);
            ++failures;
        }
        observed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    }
    std::printf("child run, %d each: plain median %.1f ms (mean %.1f), observed median %.1f ms (mean %.1f)\n", runs,
                Median(plain), Mean(plain), Median(observed), Mean(observed));
    return failures ? 1 : 0;
}
