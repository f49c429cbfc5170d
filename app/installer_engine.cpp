/*
 * Builds the registration from the script core's steps plus the host functions and sets it before
 * fetching the shared engine instance.
 */
#include "app/installer_engine.h"

#include "hostlib/catalogue.h"
#include "script/script_engine.h"

ravlo::Registration InstallerRegistration() {
    ravlo::Registration steps = ravlo::ScriptCoreRegistration();
    steps.push_back(&ravlo::RegisterHostFunctions);
    return steps;
}

VellScriptEngine& CreateInstallerEngine() {
    VellScriptEngine::SetInstanceRegistration(InstallerRegistration());
    return VellScriptEngine::GetInstance();
}
