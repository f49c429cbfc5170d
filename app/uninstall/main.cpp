#include <windows.h>

#include "app/dll_search.h"
#include "app/uninstall/uninstall_run.h"
#include "log/trace.h"

// The engine is made by RunUninstaller when it needs it: the DLL search is restricted to the
// system folder before any static initialiser (app/dll_search.cpp), as in the installer.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (ravlo::DllSearchRestriction() != ravlo::DllSearch::kSystemFolderOnly)
        QEL_TRACE(L"DLL search not restricted to the system folder (no SetDefaultDllDirectories): "
                  L"libraries named without a folder may still come from the uninstaller's folder");
    return static_cast<int>(RunUninstaller());
}
