/*
 * Creates per-test folders under the temporary folder, removes them through the shell, and offers
 * small file helpers used by fixtures. Folder names combine the hint, the process id and a
 * process-wide counter, so ScratchDir objects in one run never share a path.
 */
#include "tests/support/scratch_dir.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ravlo::test {
namespace {

// Removes a tree without using the code under test (SHFileOperation does the work).
void RemoveWithShell(const std::wstring& path) {
    std::wstring from = path;
    from.push_back(L'\0');  // double-NUL-terminated list
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // No confirmation, progress or error dialog is shown, so a removal never waits for input. Its
    // result is ignored.
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

}  // namespace

ScratchDir::ScratchDir(const std::wstring& hint) {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Hint "observer", process 4120 and the third folder give "<temp>ravlo-observer-4120-2".
    // GetTempPathW's result already ends with a backslash.
    path_ = std::wstring(temp) + L"ravlo-" + hint + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++);
    // Any leftover folder of the same name from an earlier process with the same id is cleared
    // first.
    RemoveWithShell(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchDir::~ScratchDir() {
    // Moves the current folder off the scratch folder, which a test may have entered, so the
    // folder is not in use by this process when it is deleted.
    SetCurrentDirectoryW(L"C:\\");
    RemoveWithShell(path_);
}

void WriteFileText(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadFileText(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring BesideTestProgram(const std::wstring& name) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A failed or truncated path gives an empty string, and the result is then just name.
    const std::wstring self(path, length < MAX_PATH ? length : 0);
    return self.substr(0, self.find_last_of(L"\\/") + 1) + name;
}

void MakeDirs(const std::wstring& path) { SHCreateDirectoryExW(nullptr, path.c_str(), nullptr); }

}  // namespace ravlo::test
