// The window class shape every window of the library has: a CRTP base whose window procedure is
// noexcept, takes `this` from the creation parameters at WM_NCCREATE, keeps it in GWLP_USERDATA,
// and hands every message to Derived::HandleMessage. An exception never leaves the procedure.
#pragma once

#include <windows.h>

namespace ravlo::ui {

template <typename Derived>
class WindowBase {
public:
    HWND Hwnd() const noexcept { return hwnd_; }

protected:
    WindowBase() = default;
    ~WindowBase() = default;
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    // Registers `className` for this procedure (once per process) and creates the window.
    HWND CreateOfClass(HINSTANCE instance, const wchar_t* className, HWND owner, const wchar_t* title, DWORD style,
                       DWORD exStyle, int x, int y, int width, int height) noexcept {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        if (!GetClassInfoExW(instance, className, &wc)) {
            wc = WNDCLASSEXW{};
            wc.cbSize = sizeof wc;
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = &WindowBase::Procedure;
            wc.hInstance = instance;
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = className;
            if (!RegisterClassExW(&wc)) return nullptr;
        }
        return CreateWindowExW(exStyle, className, title, style, x, y, width, height, owner, nullptr, instance, this);
    }

    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        WindowBase* self = nullptr;
        if (message == WM_NCCREATE) {
            self = static_cast<WindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->hwnd_ = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        } else {
            self = reinterpret_cast<WindowBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        }
        if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
        LRESULT result = 0;
        try {
            result = static_cast<Derived*>(self)->HandleMessage(message, wParam, lParam);
        } catch (...) {
            result = DefWindowProcW(hwnd, message, wParam, lParam);
        }
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->hwnd_ = nullptr;
            try {
                static_cast<Derived*>(self)->OnFinalMessage();
            } catch (...) {
            }
        }
        return result;
    }

    HWND hwnd_ = nullptr;
};

}  // namespace ravlo::ui
