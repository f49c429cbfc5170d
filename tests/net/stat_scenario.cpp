// Drives the statistics module the way start-up and the window do, from its command line; copied by
// the tests into a folder beside a recording hmstat.dll (or none). Steps, in order:
//   init <app id> <union id> <dispatch host>   Init; writes "init <0|1>"
//   action <id>                                  ReportAction
//   wait-action                                  waits (5 s at most) until the library's
//                                                stat_mutilaction has begun
//   wait-reports <n>                             waits (5 s at most each) until n reports of the
//                                                library's stat_mutilaction have ended
//   shutdown                                     Shutdown
// It writes "main <thread id>" first and "done" last into scenario.txt beside itself.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "common/paths.h"
#include "common/unique_handle.h"
#include "net/stat_module.h"

namespace {

std::wstring g_out;

void Write(const std::string& line) {
    ravlo::unique_hfile file(CreateFileW(g_out.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring self = ravlo::ModuleFileName(nullptr);
    g_out = self.substr(0, self.find_last_of(L'\\') + 1) + L"scenario.txt";
    Write("main " + std::to_string(GetCurrentThreadId()));
    ravlo::unique_handle actionStarted(CreateEventA(nullptr, TRUE, FALSE, "RavloHmstatActionStarted"));
    ravlo::unique_handle actionEnded(CreateSemaphoreA(nullptr, 0, 1000, "RavloHmstatActionEnded"));
    const std::shared_ptr<QelStatModule> module = QelStatModule::GetInstance();
    for (int i = 1; i < argc; ++i) {
        const std::wstring step = argv[i];
        if (step == L"init" && i + 3 < argc) {
            const auto app = static_cast<uint8_t>(std::wcstoul(argv[i + 1], nullptr, 10));
            const auto channel = static_cast<uint16_t>(std::wcstoul(argv[i + 2], nullptr, 10));
            const bool ok = module->Init(app, channel, argv[i + 3], L"");
            Write(std::string("init ") + (ok ? "1" : "0"));
            i += 3;
        } else if (step == L"action" && i + 1 < argc) {
            module->ReportAction(static_cast<uint32_t>(std::wcstoul(argv[++i], nullptr, 10)));
        } else if (step == L"wait-action") {
            Write(WaitForSingleObject(actionStarted.get(), 5000) == WAIT_OBJECT_0 ? "action seen" : "no action seen");
        } else if (step == L"wait-reports" && i + 1 < argc) {
            int ended = 0;
            for (int n = std::stoi(argv[++i]); ended < n; ++ended) {
                if (WaitForSingleObject(actionEnded.get(), 5000) != WAIT_OBJECT_0) break;
            }
            Write(std::to_string(ended) + " reports ended");
        } else if (step == L"shutdown") {
            module->Shutdown();
        } else {
            Write("unknown step");
            return 2;
        }
    }
    Write("done");
    return 0;
}
