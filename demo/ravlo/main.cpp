// Ravlo.exe, the demo product: a small archive manager.
//   Ravlo.exe [/menu]               the window on its start page
//   Ravlo.exe ARCHIVE               the window listing the archive's entries
//   Ravlo.exe l ARCHIVE             the entries on standard output (UTF-8, one a line)
//   Ravlo.exe x ARCHIVE [FOLDER]    extracts the archive (default: its own folder)
//   Ravlo.exe sp Asso | sp unAsso   the current user's .7z/.zip handler, set or removed
//   Ravlo.exe --version             its version and where it is installed, on standard output
// Exit codes: 0 done, 1 bad command line, 2 the archive or the registry failed.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "demo/ravlo/archive.h"
#include "demo/ravlo/associations.h"
#include "demo/ravlo/main_window.h"

namespace {

using ravlo::demo::ArchiveEntry;

std::vector<std::wstring> Arguments() {
    int count = 0;
    std::vector<std::wstring> args;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) args.emplace_back(argv[i]);
        LocalFree(argv);
    }
    return args;
}

std::wstring SelfPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// A GUI program has a standard output only when its starter handed one over.
void Print(const std::wstring& line) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE) return;
    const std::string bytes = ravlo::WideToUtf8(line + L"\n");
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool RunToTray() {
    DWORD value = 0, bytes = sizeof value;
    return RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Ravlo", L"RunToTray", RRF_RT_REG_DWORD, nullptr, &value, &bytes) ==
               ERROR_SUCCESS && value == 1;
}

bool IsFlag(const std::wstring& arg, const wchar_t* name) { return lstrcmpiW(arg.c_str(), name) == 0; }

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    const std::vector<std::wstring> args = Arguments();
    if (args.size() == 2 && IsFlag(args[0], L"sp")) {
        if (IsFlag(args[1], L"Asso")) return ravlo::demo::WriteAssociations(SelfPath()) ? 0 : 2;
        if (IsFlag(args[1], L"unAsso")) return ravlo::demo::RemoveAssociations() ? 0 : 2;
        return 1;
    }
    if (args.size() == 1 && IsFlag(args[0], L"--version")) {
        Print(L"Ravlo demo 3.0.0.20, installed at " + SelfPath());
        return 0;
    }
    if (args.size() == 2 && IsFlag(args[0], L"l")) {
        std::vector<ArchiveEntry> entries;
        std::wstring error;
        if (!ravlo::demo::ListArchive(args[1], entries, error)) {
            Print(error);
            return 2;
        }
        for (const ArchiveEntry& entry : entries) Print(entry.folder ? entry.name + L"\\" : entry.name);
        return 0;
    }
    if ((args.size() == 2 || args.size() == 3) && IsFlag(args[0], L"x")) {
        std::wstring error;
        const std::wstring folder = args.size() == 3 ? args[2] : FolderOf(args[1]);
        if (!ravlo::demo::ExtractArchiveTo(args[1], folder, error)) {
            Print(error);
            return 2;
        }
        return 0;
    }
    ravlo::demo::WindowOptions options;
    options.toTray = RunToTray();
    if (args.size() == 1 && !IsFlag(args[0], L"/menu")) options.archive = args[0];
    else if (args.size() > 1) return 1;
    return ravlo::demo::RunMainWindow(instance, options);
}
