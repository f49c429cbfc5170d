/*
 * Holds process-wide library state in one function-local static reached only through State(): the
 * module instance, the opened skin package, the current scale and the registered windows.
 * ApplyScale snaps a scale and pushes it to every registered window, while RegisterWindow and
 * UnregisterWindow keep that list current.
 */
#include "ui/ui_library.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "ui/dpi.h"
#include "ui/skin_window.h"

namespace ravlo::ui {
namespace {

struct LibraryState {
    HINSTANCE instance = nullptr;
    std::unique_ptr<Package> package;
    int scale = 100;
    std::vector<SkinWindow*> windows;
};

LibraryState& State() {
    static LibraryState state;
    return state;
}

}  // namespace

void SetInstance(HINSTANCE instance) { State().instance = instance; }

// Falls back to the executable's module when SetInstance was never called or was given null.
HINSTANCE Instance() { return State().instance ? State().instance : GetModuleHandleW(nullptr); }

bool SetResourcePackage(const void* data, size_t size, std::wstring& error) {
    auto package = Package::Open(data, size, error);
    // On failure the package opened earlier stays in place.
    if (!package) return false;
    State().package = std::move(package);
    return true;
}

const Package* ResourcePackage() { return State().package.get(); }

void ApplyDpi(int dpi) { ApplyScale(ScaleForDpi(dpi)); }

void ApplyScale(int scale) {
    State().scale = SnapScale(scale);
    // A copy: a window may close while it rescales.
    std::vector<SkinWindow*> windows = State().windows;
    for (SkinWindow* w : windows) w->SetScale(State().scale);
}

int CurrentScale() { return State().scale; }

int MessageLoop() {
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        // GetMessageW returns -1 on error, so the loop stops with -1 instead of dispatching an
        // unfilled MSG.
        if (got == -1) return -1;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // After WM_QUIT, wParam holds the code given to PostQuitMessage.
    return static_cast<int>(msg.wParam);
}

void Term() { State().package.reset(); }

void RegisterWindow(SkinWindow* window) { State().windows.push_back(window); }

void UnregisterWindow(SkinWindow* window) {
    auto& w = State().windows;
    // Erase-remove drops every copy of the pointer, and an unknown pointer changes nothing.
    w.erase(std::remove(w.begin(), w.end(), window), w.end());
}

}  // namespace ravlo::ui
