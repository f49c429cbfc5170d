/*
 * Makes and runs the temporary uninstaller copy and cleans up after it. StartTemporaryCopy makes a
 * private folder, copies the image there and starts it with an inheritable pipe write end and a
 * waitable handle to the first process, whose WaitForCopyResult then reads one DWORD from the
 * pipe. In the copy, CopyHandoff holds those handles: Report writes the result back and
 * WaitForFirstProcess waits for the first process to end. The remaining functions delete files now
 * or schedule them for deletion at restart.
 */
#include "app/uninstall/uninstall_copy.h"

#include <vector>

#include "app/uninstall/uninstall_exit_codes.h"
#include "app/uninstall/uninstall_paths.h"
#include "common/directory_walk.h"
#include "common/paths.h"
#include "log/trace.h"

namespace {

// A new folder of our own under the temporary folder; empty when none could be made.
std::wstring MakePrivateFolder(DWORD& error) {
    std::wstring temp = ravlo::TempPath();
    if (temp.empty()) {
        error = GetLastError();
        return {};
    }
    if (temp.back() != L'\\') temp += L'\\';
    const std::wstring stem = temp + L"RavloUninst-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    // Tries suffixes 0 to 99, e.g. pid 4321 gives RavloUninst-4321-0, then -1; only an existing
    // name moves on, any other error stops at once, and after 100 existing names the result is
    // empty with error ERROR_ALREADY_EXISTS.
    for (unsigned n = 0; n < 100; ++n) {
        const std::wstring folder = stem + std::to_wstring(n);
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

void ScheduleAtRestart(const std::wstring& path) {
    if (!MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        QEL_TRACE(L"uninstall: %s cannot be scheduled for deletion at restart (error %lu)\r\n", path.c_str(),
                  GetLastError());
}

bool DeleteFileNow(const std::wstring& path) {
    // The read-only attribute is cleared first, since DeleteFileW refuses read-only files.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != FALSE;
}

}  // namespace

std::optional<StartedCopy> StartTemporaryCopy(const std::wstring& self, const std::wstring& installFolder,
                                              bool silent, bool clearUserData, const UninstallFeedback& feedback,
                                              DWORD& error) {
    const std::wstring folder = MakePrivateFolder(error);
    if (folder.empty()) return std::nullopt;
    const std::wstring exe = folder + L"\\" + FileNameOf(self);
    bool started = false;
    // Every early return after the folder exists removes the copied image and the folder; once the
    // copy runs they are its own to remove.
    const ravlo::scope_exit removeOnFailure([&] {
        if (started) return;
        DeleteFileNow(exe);
        RemoveDirectoryW(folder.c_str());
    });
    if (!CopyFileW(self.c_str(), exe.c_str(), TRUE)) {
        error = GetLastError();
        return std::nullopt;
    }

    // Only these two handles are made inheritable; the read end stays ours.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        error = GetLastError();
        return std::nullopt;
    }
    ravlo::unique_hfile resultRead(readEnd);
    const ravlo::unique_handle resultWrite(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE selfHandle = nullptr;
    // The pseudo-handle from GetCurrentProcess is valid only in this process, so it is duplicated
    // into a real, inheritable handle with just SYNCHRONIZE, which the copy waits on.
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &selfHandle, SYNCHRONIZE,
                         TRUE, 0)) {
        error = GetLastError();
        return std::nullopt;
    }
    const ravlo::unique_handle parent(selfHandle);

    // Inherited handles keep their values in the child, so the raw values of writeEnd and
    // selfHandle can be passed on its command line; inheritance must also be on in CreateProcessW
    // below.
    std::wstring commandLine = L"\"" + exe + L"\" " +
                               HandoffArguments(installFolder, writeEnd, selfHandle, silent, clearUserData, feedback);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                        &info)) {
        error = GetLastError();
        return std::nullopt;
    }
    started = true;
    CloseHandle(info.hThread);
    QEL_TRACE(L"uninstall: running from the copy %s\r\n", exe.c_str());
    // resultWrite and parent close on return; the copy keeps its inherited handles, so the pipe's
    // only write end is then in the copy.
    return StartedCopy{exe, ravlo::unique_handle(info.hProcess), std::move(resultRead)};
}

DWORD WaitForCopyResult(StartedCopy& copy) {
    // Our write end was closed when StartTemporaryCopy returned, so the read ends when the copy
    // has written its result or has ended without one.
    DWORD code = 0;
    DWORD read = 0;
    // Only a full four-byte result counts; a broken pipe or a short read falls through to waiting
    // for the copy to end, whose exit code is only traced.
    if (ReadFile(copy.resultRead.get(), &code, sizeof code, &read, nullptr) && read == sizeof code) return code;
    WaitForSingleObject(copy.process.get(), INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(copy.process.get(), &exitCode);
    QEL_TRACE(L"uninstall: the copy ended with %lu before it reported a result\r\n", exitCode);
    return kUninstallIncomplete;
}

CopyHandoff::CopyHandoff(const UninstallHandoff& handoff) : result_(handoff.result), parent_(handoff.parent) {
    SetHandleInformation(handoff.result, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(handoff.parent, HANDLE_FLAG_INHERIT, 0);
}

void CopyHandoff::Report(DWORD code) {
    // A second Report finds result_ reset and does nothing.
    if (!result_) return;
    DWORD written = 0;
    if (!WriteFile(result_.get(), &code, sizeof code, &written, nullptr))
        QEL_TRACE(L"uninstall: the result %lu cannot be handed back (error %lu)\r\n", code, GetLastError());
    result_.reset();
}

bool CopyHandoff::WaitForFirstProcess(DWORD timeoutMs) {
    // False also without a parent handle, on timeout or on a failed wait.
    return parent_ && WaitForSingleObject(parent_.get(), timeoutMs) == WAIT_OBJECT_0;
}

void ScheduleCopyRemoval(const std::wstring& self) {
    // The image is scheduled before its folder, since a folder is removed at restart only once it
    // is empty.
    ScheduleAtRestart(self);
    ScheduleAtRestart(FolderOf(self));
}

void RemoveCopyLeftovers(const std::wstring& self) {
    const std::wstring folder = FolderOf(self);
    std::vector<std::wstring> files;
    std::vector<std::wstring> folders;
    ravlo::WalkDirectory(folder, [&](const ravlo::DirectoryEntry& entry) {
        // The running copy's own image is skipped, compared without case, and folders are only
        // collected.
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)
            folders.push_back(entry.path);
        else if (_wcsicmp(entry.path.c_str(), self.c_str()) != 0)
            files.push_back(entry.path);
        return true;
    });
    bool scheduled = false;
    for (const std::wstring& file : files) {
        if (DeleteFileNow(file)) continue;
        ScheduleAtRestart(file);
        scheduled = true;
    }
    // The payload's scripts put only files here (the statistics library's copies); a folder is
    // left to the temporary folder's own clean-up rather than walked.
    for (const std::wstring& sub : folders) QEL_TRACE(L"uninstall: %s left in place\r\n", sub.c_str());
    // The folder is scheduled after the last scheduled file, so it goes only once that file has.
    if (scheduled) ScheduleAtRestart(folder);
}

void RemoveEmptiedInstallFolder(const std::wstring& folder, const std::wstring& uninstallerName) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;  // already gone
    std::vector<std::wstring> others;
    bool uninstallerThere = false;
    // Only a file with the uninstaller's name is set aside; every folder and other file counts as
    // a leftover.
    ravlo::WalkDirectory(folder, [&](const ravlo::DirectoryEntry& entry) {
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && _wcsicmp(entry.name, uninstallerName.c_str()) == 0)
            uninstallerThere = true;
        else
            others.push_back(entry.path);
        return true;
    });
    if (!others.empty()) {
        QEL_TRACE(L"uninstall: %s still holds %s and more: left in place\r\n", folder.c_str(), others.front().c_str());
        return;
    }
    const std::wstring uninstaller = folder + L"\\" + uninstallerName;
    // An uninstaller that cannot go yet is scheduled before its folder; a missing one leaves the
    // folder to be removed directly.
    if (uninstallerThere && !DeleteFileNow(uninstaller)) {
        ScheduleAtRestart(uninstaller);
        ScheduleAtRestart(folder);
        return;
    }
    if (!RemoveDirectoryW(folder.c_str())) ScheduleAtRestart(folder);
}
