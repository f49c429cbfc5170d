// What the library keeps for the whole process: the module instance, the skin package, the
// display scale applied to every window, and the message loop.
#pragma once

#include <windows.h>

#include "ui/package.h"

#include <string>

namespace ravlo::ui {

class SkinWindow;

void SetInstance(HINSTANCE instance);
HINSTANCE Instance();

// Opens the skin package from a memory block (copied; the caller may free it). The package is
// plain ZIP: there is no password. False, with `error`, when it is not a readable package.
bool SetResourcePackage(const void* data, size_t size, std::wstring& error);
const Package* ResourcePackage();

// Applies a DPI to every window of the library (snapped to a step: ui/dpi.h) and to windows made
// later. Scales layout, fonts and images.
void ApplyDpi(int dpi);
void ApplyScale(int scale);
int CurrentScale();

// Runs the message loop until WM_QUIT; returns its exit code.
int MessageLoop();

// Releases the package and the library's caches (after the loop).
void Term();

// Windows register themselves while they exist.
void RegisterWindow(SkinWindow* window);
void UnregisterWindow(SkinWindow* window);

}  // namespace ravlo::ui
