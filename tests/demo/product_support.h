// Helpers for the demo product's tests: its files, running them, and registry snapshots.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

namespace ravlo::test {

// A file of the staged demo payload (build/demo-payload), or of the test archives made at build time.
std::wstring PayloadFile(const std::wstring& relative);
std::wstring ArchiveFixture(const std::wstring& name);

struct ProgramRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;  // standard output and error, as written
};

// Runs `commandLine` (its program quoted as needed) hidden and waits at most `timeoutMs`; a
// program still running then is ended and the test fails.
ProgramRun RunProgram(const std::wstring& commandLine, DWORD timeoutMs = 30000);

// Every key and value below root\subkey as "key path" -> "" and "key path|value" -> "type:data",
// so that two snapshots compare equal exactly when nothing was added, changed or removed.
// A missing key gives an empty map.
using RegistrySnapshot = std::map<std::wstring, std::wstring>;
RegistrySnapshot SnapshotRegistry(HKEY root, const std::wstring& subkey, REGSAM view = 0);

// Text of a REG_SZ value; empty when missing.
std::wstring RegistryText(HKEY root, const std::wstring& subkey, const wchar_t* name, REGSAM view = 0);
bool RegistryKeyExists(HKEY root, const std::wstring& subkey, REGSAM view = 0);

// Polls `condition` every 50 ms for at most `timeoutMs`; true once it holds.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// Whether this test program runs under WOW64, checked against what the suite expects
// (RAVLO_EXPECT_WOW64), so a suite in the wrong prefix fails instead of skipping cases.
bool RunsUnderWow64();

}  // namespace ravlo::test
