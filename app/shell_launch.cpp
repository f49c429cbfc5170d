// Starting programs through the desktop shell.
#include <windows.h>

#include "common/text.h"
#include "app/native_steps.h"

// Runs explorer.exe with the quoted file and parameters as ANSI text; returns WinExec's result,
// above 31 on success.
unsigned LaunchAtShellLevel(const std::wstring& file, const std::wstring& parameters) {
    const std::wstring commandLine = L"explorer.exe \"" + file + L"\" \"" + parameters + L"\"";
    const std::string ansi = ravlo::WideToAnsi(commandLine);
    return WinExec(ansi.c_str(), SW_SHOWNORMAL);
}
