/*
 * Copies the script globals into an InstallSettings value, expanding environment references in the
 * install folder only.
 */
#include "app/install_settings.h"

#include "common/paths.h"
#include "script/script_engine.h"

InstallSettings ReadInstallSettings(VellScriptEngine& engine) {
    // One hold of the lock keeps any other holder from changing globals between the reads, so the
    // values belong together.
    const VellScriptEngine::Lock lock = engine.LockState();
    InstallSettings settings;
    settings.installFolder = ravlo::ExpandEnvironment(engine.GetGlobalString("global_install_path"));
    settings.mutexName = engine.GetGlobalString("global_install_mutex_guid");
    settings.appId = engine.GetGlobalInt("global_app_id");
    settings.mainAppName = engine.GetGlobalString("global_main_app_name");
    settings.startParameters = engine.GetGlobalString("global_start_parameter");
    settings.startAtShellLevel = engine.GetGlobalBool("global_startuseexplorer_level");
    settings.enableScriptSilent = engine.GetGlobalBool("global_enable_ss_install");
    settings.scriptSilent = engine.GetGlobalBool("global_ss_install");
    return settings;
}
