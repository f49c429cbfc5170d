// Single running instance of the installer.
#pragma once

#include <windows.h>

#include <string>

extern const wchar_t kDefaultMutexName[];

// Who this installer is for the single-instance mutex and the statistics module: a configured
// mutex name is used as it is and then the app id is 0 for both; without one the default name is
// taken with the configured app id.
struct InstanceIdentity {
    std::wstring mutexName;
    int appId = 0;
};
InstanceIdentity ChooseInstanceIdentity(const std::wstring& configuredMutexName, int configuredAppId);

// The channel id of this machine for the statistics module: the REG_DWORD UnionId under
// HKEY_CURRENT_USER\SOFTWARE\Ravlo; 28100 when the key or value cannot be read, is not a 4-byte
// number, or is below 100.
constexpr DWORD kDefaultUnionId = 28100;
DWORD ReadUnionId();

// The mutex name for `name` and `appId`: the id's digits follow the name directly when non-zero.
// Cut to the platform's 260-unit object-name buffer.
std::wstring AppInstanceObjectName(const std::wstring& name, int appId);

// Creates or opens the single-instance mutex. Returns NULL for the first instance (whose mutex
// stays open, owning the name, until the process ends), or the handle when another instance
// already holds the name; that instance's window is then brought to the front.
HANDLE CreateAppInstance(const std::wstring& name, int appId);
