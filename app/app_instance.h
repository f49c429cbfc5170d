// Single running instance of the installer.
#pragma once

#include <windows.h>

#include <string>

extern const wchar_t kDefaultMutexName[];

// The mutex name for `name` and `appId`: the id's digits follow the name directly when non-zero.
// Cut to the platform's 260-unit object-name buffer.
std::wstring AppInstanceObjectName(const std::wstring& name, int appId);

// Creates or opens the single-instance mutex. Returns NULL for the first instance (whose mutex
// stays open, owning the name, until the process ends), or the handle when another instance
// already holds the name; that instance's window is then brought to the front.
HANDLE CreateAppInstance(const std::wstring& name, int appId);
