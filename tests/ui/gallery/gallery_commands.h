// The gallery's command mode: lines read from stdin performed with the library's operations on a
// window of the gallery, so that the tests drive each operation and see its effect (printed
// lines, the tree, screenshots).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/skin_window.h"

namespace ravlo::gallery {

// A command line, sent to the window (lParam: const std::wstring*) and run on its thread.
constexpr UINT kCommandMessage = WM_USER + 78;
// Messages from here up that a "post" or "send" command delivers are reported as "custom ...".
constexpr UINT kFirstTestMessage = WM_USER + 1000;

// One line on stdout, UTF-8, flushed.
void Print(const std::wstring& line);

// Runs one command on `window` (its thread). Commands, one a line:
//   title TEXT | icon ID | center | close CODE | info | dump | dpi DPI | window2 | move X Y
//   find NAME [CONTAINER] | class NAME CLASS | all CONTAINER CLASS
//   tab NAME INDEX notify|quiet | show NAME 0|1 | enable NAME 0|1 | text NAME TEXT | get NAME
//   tag NAME N | bkimage NAME FILE | focus NAME | timer NAME ID MS | stoptimer NAME ID
//   select NAME 0|1 notify|quiet | value NAME N
// and, done from the reading thread as a worker would: post MSG W L | send MSG W L
void RunCommand(ui::SkinWindow& window, const std::wstring& line);

// "window2" opens a second window of the gallery owned by the first; this makes it.
void SetSecondWindowFactory(std::function<ui::SkinWindow*(HWND owner)> factory);

// Reads stdin on a thread of its own until it ends; each line goes to `window` (Send).
void StartCommandReader(ui::SkinWindow& window);

}  // namespace ravlo::gallery
