// Shared pieces of the end-to-end tests: where the test installers are, and reading what the
// recording script wrote.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/child_observer.h"
#include "tests/support/scratch_dir.h"

namespace ravlo::test {

// A test installer lying next to the test program.
inline std::wstring Installer(const wchar_t* name) { return BesideTestProgram(name); }

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();  // Lua writes text files with CR LF
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

inline bool HasLine(const ObservedRun& run, const std::wstring& line) {
    for (const std::wstring& l : run.traceLines)
        if (l == line) return true;
    return false;
}

inline bool HasLineContaining(const ObservedRun& run, const std::wstring& text) {
    for (const std::wstring& l : run.traceLines)
        if (l.find(text) != std::wstring::npos) return true;
    return false;
}

}  // namespace ravlo::test
