// udp_hm.dll, loaded by full path from the folder of hmstat.dll itself (never by search), and
// this DLL's own module.
#pragma once

#include <windows.h>

#include "common/unique_handle.h"

namespace hmstat {

struct Companion {
    ravlo::unique_hmodule module;
    int(__stdcall* startup)() = nullptr;
    int(__stdcall* send)(const char* host, int port, const char* data, int length) = nullptr;
    int(__stdcall* cleanup)() = nullptr;
};

// Loads udp_hm.dll beside this DLL and binds its three exports; false (nothing loaded) when the
// file or an export is missing.
bool LoadCompanion(Companion& companion);

// This DLL's module handle, without a reference.
HMODULE ThisModule();
// One more reference to this DLL, for a thread that must outlive a FreeLibrary by its caller
// (ended with FreeLibraryAndExitThread); null when it cannot be taken.
HMODULE PinThisModule();

}  // namespace hmstat
