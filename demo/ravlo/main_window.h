// The product's window: a start page, or the entries of one archive with an Extract button.
#pragma once

#include <windows.h>

#include <string>

namespace ravlo::demo {

struct WindowOptions {
    std::wstring archive;  // empty: the start page
    bool toTray = false;   // start as an icon in the notification area, the window hidden
};

// Creates the window (class RavloWnd) and runs its message loop until it is closed; returns the
// loop's exit code.
int RunMainWindow(HINSTANCE instance, const WindowOptions& options);

}  // namespace ravlo::demo
