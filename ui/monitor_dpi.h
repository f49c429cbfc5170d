// The DPI of the monitor a window is on: the effective DPI from Shcore's GetDpiForMonitor where
// the system has it, else the screen's LOGPIXELSX. The one place the library asks the platform.
#pragma once

#include <windows.h>

namespace ravlo::ui {

int MonitorDpi(HWND window);

}  // namespace ravlo::ui
