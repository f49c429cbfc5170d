#include <windows.h>

#include "app/installer_engine.h"
#include "app/startup.h"
#include "script/script_engine.h"

// The engine exists, fully registered, before the entry point runs.
VellScriptEngine* const g_scriptEngine = &CreateInstallerEngine();

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return RunInstaller(instance); }
