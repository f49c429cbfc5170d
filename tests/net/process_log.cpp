#include "tests/net/process_log.h"

#include <windows.h>

#include "common/directory_walk.h"
#include "common/paths.h"
#include "common/text.h"
#include "log/qel_log.h"
#include "tests/support/daily_log.h"

namespace ravlo::test {
namespace {

struct OpenedLog {
    std::wstring folder;
    DatesAround dates;
};

OpenedLog& Opened() {
    static OpenedLog log = [] {
        OpenedLog opened;
        // One folder for every run; what an earlier run wrote (the process has ended) goes first.
        opened.folder = TempPath() + L"ravlo-net-log";
        CreateDirectoryW(opened.folder.c_str(), nullptr);
        WalkDirectory(opened.folder, [](const BasicDirectoryEntry<wchar_t>& entry) {
            DeleteFileW(entry.path.c_str());
            return true;
        });
        CQelBaseLog::GetInstance().InitLogger(WideToAnsi(opened.folder + L"\\NetTest.log").c_str());
        return opened;
    }();
    return log;
}

}  // namespace

void OpenProcessLog() { Opened(); }

std::string ProcessLogText() {
    OpenedLog& log = Opened();
    log.dates.Close();
    return ReadDailyLogs(log.folder, L"NetTest", log.dates);
}

}  // namespace ravlo::test
