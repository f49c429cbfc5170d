#include <windows.h>

#include "app/dll_search.h"
#include "app/installer_engine.h"
#include "app/startup.h"
#include "log/trace.h"
#include "script/script_engine.h"

// The engine exists, fully registered, before the entry point runs. The DLL search was
// restricted to the system folder before this (app/dll_search.cpp runs first).
VellScriptEngine* const g_scriptEngine = &CreateInstallerEngine();

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    if (ravlo::DllSearchRestriction() != ravlo::DllSearch::kSystemFolderOnly)
        QEL_TRACE(L"DLL search not restricted to the system folder (no SetDefaultDllDirectories): "
                  L"libraries named without a folder may still come from the installer's folder");
    return RunInstaller(instance);
}
