// The installer's script engine, composed here from the layers: the script layer's own
// registration steps, then the host functions.
#pragma once

#include "script/registration.h"

class VellScriptEngine;

ravlo::Registration InstallerRegistration();

// Makes the process's engine with the installer's registration (once) and returns it.
VellScriptEngine& CreateInstallerEngine();
