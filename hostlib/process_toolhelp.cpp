#include "hostlib/process_toolhelp.h"

#include <tlhelp32.h>

#include <cwchar>

#include "log/trace.h"

namespace ravlo {
namespace {

// How long KillProcess waits for the process to end, before and after terminating it.
constexpr DWORD kEndWaitMs = 3000;

// Calls visit(entry) for every process of the snapshot with a non-zero id, in snapshot order,
// until it returns false.
template <typename Visit>
void ForEachProcess(HANDLE snapshot, Visit visit) {
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == 0) continue;
        if (!visit(entry)) return;
    }
}

// Object names compare without regard to case.
bool IsNetworkRedirector(const std::wstring& device) {
    return _wcsicmp(device.c_str(), L"\\Device\\Mup") == 0 ||
           _wcsicmp(device.c_str(), L"\\Device\\LanmanRedirector") == 0;
}

// The UNC form of a path below a network redirector device (the part after the device, starting
// with a backslash): \;LanmanRedirector\;Z:0000000000012345\server\share\x -> \\server\share\x.
// Nothing when no server is named.
std::optional<std::wstring> RedirectorToUnc(const std::wstring& rest) {
    size_t start = 0;
    while (start + 1 < rest.size() && rest[start] == L'\\' && rest[start + 1] == L';') {
        const size_t next = rest.find(L'\\', start + 1);
        if (next == std::wstring::npos) return std::nullopt;
        start = next;
    }
    if (start + 1 >= rest.size()) return std::nullopt;
    return L"\\" + rest.substr(start);
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

BOOL CALLBACK AskToClose(HWND window, LPARAM processId) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(processId)) {
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

}  // namespace

std::optional<std::vector<DriveDevice>> ListDriveDevices() {
    std::vector<wchar_t> list;
    DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    // A drive added between the two calls makes the list longer than the size asked first.
    for (int attempt = 0; attempt < 3 && needed != 0 && needed > list.size(); ++attempt) {
        list.assign(needed + 1, L'\0');
        needed = GetLogicalDriveStringsW(static_cast<DWORD>(list.size()), list.data());
    }
    if (needed == 0 || needed > list.size()) {
        QEL_TRACE_LASTERROR(L"GetLogicalDriveStrings failed");
        return std::nullopt;
    }
    std::vector<DriveDevice> drives;
    for (const wchar_t* entry = list.data(); *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (std::wcslen(entry) < 2) continue;
        const std::wstring drive(entry, 2);
        wchar_t device[MAX_PATH];
        if (QueryDosDeviceW(drive.c_str(), device, MAX_PATH) != 0) drives.push_back({drive, device});
    }
    return drives;
}

bool CProcessToolHelp::TakeSnapshot() {
    snapshot_.reset(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot_) return true;
    QEL_TRACE_LASTERROR(L"CreateToolhelp32Snapshot failed!");
    return false;
}

long CProcessToolHelp::FindProcessId(const std::wstring& name) const {
    long found = kNoProcess;
    ForEachProcess(snapshot_.get(), [&](const PROCESSENTRY32W& entry) {
        if (lstrcmpiW(entry.szExeFile, name.c_str()) != 0) return true;
        found = static_cast<long>(entry.th32ProcessID);
        return false;
    });
    return found;
}

std::vector<DWORD> CProcessToolHelp::FindProcessIds(const std::wstring& name) const {
    std::vector<DWORD> ids;
    ForEachProcess(snapshot_.get(), [&](const PROCESSENTRY32W& entry) {
        if (_wcsicmp(entry.szExeFile, name.c_str()) == 0) ids.push_back(entry.th32ProcessID);
        return true;
    });
    return ids;
}

bool CProcessToolHelp::DevicePathToDosPath(std::wstring& path) {
    if (devices_.empty()) {
        const std::optional<std::vector<DriveDevice>> drives = lister_();
        if (!drives) return false;
        for (const DriveDevice& drive : *drives) devices_[drive.device] = drive.drive;
    }
    size_t third = std::wstring::npos;
    for (size_t at = 0, seen = 0; at < path.size(); ++at) {
        if (path[at] == L'\\' && ++seen == 3) {
            third = at;
            break;
        }
    }
    if (third == std::wstring::npos) return true;
    const std::wstring prefix = path.substr(0, third);

    if (const auto mapped = devices_.find(prefix); mapped != devices_.end()) {
        ReplaceAll(path, prefix, mapped->second);
        return true;
    }
    // A device no drive stands for: callers log the path and may open it, so it stays usable.
    if (IsNetworkRedirector(prefix)) {
        if (std::optional<std::wstring> unc = RedirectorToUnc(path.substr(third))) {
            path = std::move(*unc);
            return true;
        }
    }
    if (path[0] == L'\\' && path[1] != L'\\') path.insert(0, L"\\\\?\\GLOBALROOT");
    return true;
}

bool KillProcess(DWORD processId) {
    if (processId == 0) return true;
    EnumWindows(&AskToClose, static_cast<LPARAM>(processId));
    EnablePrivilege(L"SeDebugPrivilege", true);  // lets the installer end elevated processes; may fail
    const unique_handle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId));
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // no process with that id any more
    if (WaitForSingleObject(process.get(), kEndWaitMs) != WAIT_OBJECT_0) TerminateProcess(process.get(), 0);
    return WaitForSingleObject(process.get(), kEndWaitMs) == WAIT_OBJECT_0;
}

bool EnablePrivilege(const std::wstring& name, bool enable) {
    unique_handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.put())) {
        QEL_TRACE_LASTERROR(L"OpenProcessToken failed!");
        return false;
    }
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    if (!LookupPrivilegeValueW(nullptr, name.c_str(), &privileges.Privileges[0].Luid)) {
        QEL_TRACE_LASTERROR(L"LookupPrivilegeValue failed!");
        return false;
    }
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr)) {
        QEL_TRACE_LASTERROR(L"AdjustTokenPrivileges failed!");
        return false;
    }
    return true;
}

}  // namespace ravlo
