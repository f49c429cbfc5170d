// The installation settings as the engine's C++ side sees them: one typed view of the script
// globals that start-up, the install manager and the window read, with one rule for the install
// folder (environment references expanded, with no length cut), so every step that names the
// folder names the same one the extraction writes to.
#pragma once

#include <string>

class VellScriptEngine;

struct InstallSettings {
    std::wstring installFolder;    // global_install_path, expanded; empty when unset or unexpandable
    std::wstring mutexName;        // global_install_mutex_guid
    int appId = 0;                 // global_app_id
    std::wstring mainAppName;      // global_main_app_name
    std::wstring startParameters;  // global_start_parameter
    bool startAtShellLevel = false;  // global_startuseexplorer_level
    bool enableScriptSilent = false;  // global_enable_ss_install
    bool scriptSilent = false;        // global_ss_install
};

// Reads every setting in one hold of the engine's lock: the globals as they are at this moment
// (a hook may change them, so each step reads them when it needs them).
InstallSettings ReadInstallSettings(VellScriptEngine& engine);
