// Child runs of the running test program, for behaviour that ends the process (the script error
// report, Abort at a prompt): the parent starts this program again with one disabled test, the
// child records every message box and trace line into files of a folder the parent named, and the
// parent reads them once the child has ended.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/trace_capture.h"

namespace ravlo::test {

// Sets an environment variable of this process for the scope (nullptr removes it).
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const wchar_t* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::wstring name_;
    std::wstring old_;
    bool hadOld_;
};

using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

// Runs this test program again with only the (disabled) tests matching `filter`, the extra
// command-line text `arguments` and the variables `environment`; returns its exit code.
DWORD RunThisProgram(const std::wstring& filter, const std::wstring& arguments, const Environment& environment);

// The child's side: from now until the process ends, every message box is appended to
// `folder`\boxes.txt (and answered IDOK) and every trace line to `folder`\traces.txt. Each record
// is written and closed at once, so nothing is lost when the process ends inside the product.
void RecordIntoFolder(const std::wstring& folder);

// The parent's side: what a child recorded with RecordIntoFolder, in order.
std::vector<ShownBox> RecordedBoxes(const std::wstring& folder);
std::vector<std::wstring> RecordedTraces(const std::wstring& folder);

// The value of an environment variable of this process; empty when it is not set.
std::wstring EnvironmentText(const wchar_t* name);

}  // namespace ravlo::test
