// The one seam through which the program shows message boxes, so that tests can read the texts
// and give the answers without a display.
#pragma once

#include <windows.h>

namespace ravlo {

using MessageBoxHandler = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

// Replaces the handler (nullptr restores the platform's MessageBoxW); returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace ravlo
