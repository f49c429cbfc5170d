#include "hostlib/shell_launch.h"

#include <vector>

#include "common/system_code.h"

namespace ravlo {

std::optional<StartedProcess> StartProgram(const std::wstring& program, const std::wstring& commandLine, WORD show) {
    // CreateProcessW may write into the command line: it gets a copy of its own.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = show;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        return std::nullopt;
    }
    StartedProcess started;
    started.process.reset(info.hProcess);
    started.thread.reset(info.hThread);
    return started;
}

unsigned LaunchErrorCode(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return error;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return 0;
        default:
            // Any other small code is kept as the platform gave it; larger ones say "cannot be run".
            return error < 32 ? error : ERROR_BAD_FORMAT;
    }
}

}  // namespace ravlo

unsigned LaunchAtShellLevel(const std::wstring& file, const std::wstring& parameters) {
    // The success value of the older start call; callers only compare it with 31.
    constexpr unsigned kStarted = 33;
    const std::wstring explorer = ravlo::SystemProgramPath(L"explorer.exe");
    if (explorer.empty()) return ravlo::LaunchErrorCode(GetLastError());
    const std::wstring commandLine = L"explorer.exe \"" + file + L"\" \"" + parameters + L"\"";
    if (!ravlo::StartProgram(explorer, commandLine, SW_SHOWNORMAL)) return ravlo::LaunchErrorCode(GetLastError());
    return kStarted;
}
