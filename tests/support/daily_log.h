// The daily log's files as a test finds them. The log names its file after the local date when it
// writes, and a test cannot know whether midnight passes during the call it checks: it reads the
// date before and after that call and accepts the file of either day.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace ravlo::test {

// Today's local date as "YYYY-MM-DD".
inline std::wstring LocalDate() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t date[16];
    swprintf(date, 16, L"%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
    return date;
}

// The dates a call may have seen: taken before and after it.
class DatesAround {
public:
    DatesAround() : before_(LocalDate()) {}
    // Ends the span (once the call has returned).
    void Close() { after_ = LocalDate(); }

    // "<prefix>_<date>.log" for each distinct date of the span, the earlier first.
    std::vector<std::wstring> LogNames(const std::wstring& prefix) const {
        std::vector<std::wstring> names{prefix + L"_" + before_ + L".log"};
        if (!after_.empty() && after_ != before_) names.push_back(prefix + L"_" + after_ + L".log");
        return names;
    }
    bool CrossedMidnight() const { return !after_.empty() && after_ != before_; }

private:
    std::wstring before_;
    std::wstring after_;
};

// The text of the day's log in `folder`, or of both days' logs one after the other when the span
// crossed midnight (the call may have written to either, or to both).
inline std::string ReadDailyLogs(const std::wstring& folder, const std::wstring& prefix, const DatesAround& dates) {
    std::string text;
    for (const std::wstring& name : dates.LogNames(prefix)) text += ReadFileText(folder + L"\\" + name);
    return text;
}

}  // namespace ravlo::test
