/*
 * Helpers for the demo tests. They build payload and fixture paths from folder macros fixed at
 * build time, run a program hidden while collecting its standard output and error from one pipe,
 * and read the registry. SnapshotRegistry walks a key tree depth first, turning each key into an
 * empty entry and each value into its type and hex bytes, so that comparing two maps shows any
 * change. WaitUntil polls a condition for the window tests. RunsUnderWow64 records a failure when
 * the architecture the suite expects is unset or differs from the real one.
 */
#include "tests/demo/product_support.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/unique_handle.h"
#include "tests/support/child_run.h"

namespace ravlo::test {

std::wstring PayloadFile(const std::wstring& relative) { return std::wstring(RAVLO_DEMO_PAYLOAD_DIR) + L"\\" + relative; }
std::wstring ArchiveFixture(const std::wstring& name) { return std::wstring(RAVLO_DEMO_FIXTURE_DIR) + L"\\" + name; }

ProgramRun RunProgram(const std::wstring& commandLine, DWORD timeoutMs) {
    ProgramRun run;
    // The handles are inheritable, so the child receives the pipe's write end as its stdout and
    // stderr.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return run;
    }
    unique_handle reader(readEnd), writer(writeEnd);
    // Only the write end should pass to the child, so the read end is made non-inheritable.
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = writer.get();
    startup.hStdError = writer.get();
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line buffer, so it gets a modifiable copy.
    std::wstring command = commandLine;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return run;
    }
    unique_handle thread(process.hThread), child(process.hProcess);
    // This process's copy of the write end must be closed here. Otherwise ReadFile would never see
    // the pipe end, since a writer would still exist.
    writer.reset();
    char buffer[4096];
    DWORD got = 0;
    // The pipe ends when the child (and any program it passed the handle to) has closed it.
    while (ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) run.output.append(buffer, got);
    // The timeout counts only from the end of the output. When it runs out the child is
    // terminated, and exitCode keeps 0xFFFFFFFF.
    if (WaitForSingleObject(child.get(), timeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the program did not end in time";
        TerminateProcess(child.get(), 0xDEAD);
        return run;
    }
    GetExitCodeProcess(child.get(), &run.exitCode);
    return run;
}

namespace {

// Produces "type:hex" with two lowercase digits per byte. For example, a REG_DWORD (type 4) of 1
// becomes "4:01000000".
std::wstring ValueText(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    std::wstring text = std::to_wstring(type) + L":";
    static const wchar_t kHex[] = L"0123456789abcdef";
    for (DWORD i = 0; i < size; ++i) {
        text += kHex[data[i] >> 4];
        text += kHex[data[i] & 15];
    }
    return text;
}

void Walk(HKEY root, const std::wstring& subkey, REGSAM view, RegistrySnapshot& out) {
    unique_hkey key;
    // A key that cannot be opened adds nothing, so a missing root yields an empty map.
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) return;
    // The key gets its own entry, so an empty key still shows up in a comparison.
    out[subkey] = L"";
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameSize = 16384, type = 0, dataSize = 0;
        // The first call passes no data buffer and only asks for the name and the data size.
        if (RegEnumValueW(key.get(), i, name, &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(dataSize + 2);
        // The first call replaced nameSize with the name's length, so it is reset before the
        // second call.
        nameSize = 16384;
        DWORD size = dataSize + 2;
        RegEnumValueW(key.get(), i, name, &nameSize, nullptr, &type, data.data(), &size);
        // Only the size bytes written by the second call go into the text. The two spare bytes are
        // ignored unless they were filled.
        out[subkey + L"|" + name] = ValueText(type, data, size);
    }
    // Child names are gathered first and visited afterwards. Each child is reopened from root by
    // its full path.
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = 256;
        if (RegEnumKeyExW(key.get(), i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        children.emplace_back(name);
    }
    for (const std::wstring& child : children) Walk(root, subkey + L"\\" + child, view, out);
}

}  // namespace

RegistrySnapshot SnapshotRegistry(HKEY root, const std::wstring& subkey, REGSAM view) {
    RegistrySnapshot out;
    Walk(root, subkey, view, out);
    return out;
}

std::wstring RegistryText(HKEY root, const std::wstring& subkey, const wchar_t* name, REGSAM view) {
    unique_hkey key;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS) return L"";
    wchar_t text[2048];
    // One wchar_t of the buffer is held back from the byte count given to the call.
    DWORD bytes = sizeof text - sizeof(wchar_t);
    // Only REG_SZ is accepted, so a value of another type gives empty text, the same as a missing
    // one. A null name reads the key's default value.
    if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) return L"";
    return text;
}

bool RegistryKeyExists(HKEY root, const std::wstring& subkey, REGSAM view) {
    unique_hkey key;
    return RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | view, key.put()) == ERROR_SUCCESS;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        // The unsigned subtraction stays correct when GetTickCount wraps. The condition is checked
        // at least once, even with a timeout of 0.
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
}

bool RunsUnderWow64() {
    BOOL wow64 = FALSE;
    // If IsWow64Process fails, wow64 stays FALSE.
    IsWow64Process(GetCurrentProcess(), &wow64);
    const std::wstring expected = EnvironmentText(L"RAVLO_EXPECT_WOW64");
    EXPECT_FALSE(expected.empty()) << "RAVLO_EXPECT_WOW64 is not set for this suite";
    EXPECT_EQ(expected == L"1", wow64 != FALSE) << "the suite runs in a prefix of the wrong architecture";
    return wow64 != FALSE;
}

}  // namespace ravlo::test
