// A window drawn entirely from a skin layout: the base class an application's window derives
// from. It reads the layout from the library's package, lays the tree out at the library's scale,
// paints it (double-buffered; a `bktrans` window as a per-pixel-alpha layered window), tracks the
// mouse over buttons and options, runs per-control timers, and hands notifications and posted
// messages to the virtual functions below.
#pragma once

#include <windows.h>

#include "ui/accessible.h"
#include "ui/control.h"
#include "ui/edit_model.h"
#include "ui/gdi_owners.h"
#include "ui/font_cache.h"
#include "ui/image_cache.h"
#include "ui/markup.h"
#include "ui/notification_map.h"
#include "ui/painter.h"
#include "ui/window_base.h"
#include "ui/window_shadow.h"
#include "common/unique_handle.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravlo::ui {

struct window_accessible_traits {  // our reference to the window's accessible object
    using type = WindowAccessible*;
    static type invalid() noexcept { return nullptr; }
    static void close(type p) noexcept {
        Disconnect(p);  // clients holding it get "not connected" from now on
        AsIAccessible(p)->Release();
    }
};

class SkinWindow : public WindowBase<SkinWindow>, private ControlHost, private AccessibleHost {
public:
    SkinWindow();
    virtual ~SkinWindow();

    // Creates the window; it sizes itself from the layout at the library's scale. Null when the
    // layout cannot be read (LoadError() says why) or the platform refuses the window.
    HWND Create(HWND owner, const wchar_t* title, DWORD style, DWORD exStyle, int x = CW_USEDEFAULT,
                int y = CW_USEDEFAULT, int width = CW_USEDEFAULT, int height = CW_USEDEFAULT);
    const std::wstring& LoadError() const { return loadError_; }

    // Centres on the owner, or without one on the work area of the window's monitor.
    void CenterWindow();
    // Big and small icons from an icon resource of the library's module.
    void SetIcon(UINT resourceId);
    void SetTitle(const std::wstring& title);
    // Posts WM_CLOSE with `code` as wParam.
    void Close(UINT code = IDOK);
    // The wParam of the WM_CLOSE that closed the window: Close's code, 0 for a close by the system
    // (Alt+F4, the taskbar). Kept after the window is gone.
    UINT CloseCode() const { return closeCode_; }
    // Messages to the window, from its own thread or any other (a worker posts its completion).
    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Handlers by notification type and sender name; what none of them takes gets the default
    // handling (Notify below).
    NotificationMap& Notifications() { return notifications_; }

    Control* Root() { return layout_.root.get(); }
    Control* FindControl(std::wstring_view name);
    static Control* FindSubControl(Control* parent, std::wstring_view name);
    const Layout& GetLayout() const { return layout_; }

    int Scale() const { return scale_; }
    // Lays the window out again at another scale (snapped to a step): size, fonts, images. The
    // library's ApplyDpi and a WM_DPICHANGED (monitor of another DPI) both come here.
    void SetScale(int scale);
    // "path: reason" for each image that could not be drawn.
    const std::vector<std::wstring>& ImageErrors() const { return images_.Errors(); }

    // The tree with each control's rectangle, one line per control (class, name, rectangle,
    // visibility), indented by depth: what the window draws, for tests and tools.
    std::wstring DescribeTree();

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnFinalMessage();

protected:
    virtual std::wstring GetWindowClassName() const = 0;
    virtual std::wstring GetSkinFile() const = 0;
    // Called once the layout is read and laid out, before the window is first shown.
    virtual void InitWindow() {}
    // Every notification (controls raise them through here): first to the handlers of
    // Notifications(), else the default handling, which minimises the window for a click on
    // "minbtn" and closes it for one on the close button. An override passes what it does not
    // handle on to this one.
    void Notify(const Notification& notification) override;
    // Messages from WM_USER up; `handled` false passes them on to the default processing.
    virtual LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual void OnDestroy() {}
    // The button Esc clicks (when shown and enabled); a click on it closes the window unless an
    // override of Notify handles it.
    virtual std::wstring GetCloseButtonName() const { return L"closebtn"; }
    // After the window is gone (WM_NCDESTROY).
    virtual void OnFinalWindowMessage() {}
    // Called after each paint (the gallery reports its first one).
    virtual void OnPainted() {}

private:
    // ControlHost.
    void Invalidate(Control& control) override;
    void Relayout() override;
    bool StartTimer(Control& control, unsigned id, unsigned milliseconds) override;
    void StopTimer(Control& control, unsigned id) override;
    void Focus(Control* control) override;

    // AccessibleHost.
    HWND AccessibleWindow() const override { return hwnd_; }
    Control* AccessibleRoot() const override { return layout_.root.get(); }
    Control* AccessibleFocus() const override { return focused_; }
    Control* AccessibleHitTest(int x, int y) override;
    void AccessibleDefaultAction(Control& control) override;
    void AccessibleTakeFocus(Control& control) override;
    long AccessibleId(const Control* control);
    void RaiseEvent(DWORD event, const Control* control);

    bool LoadSkin();
    void ApplySize();
    // Redraws `area` of the back buffer (kept between paints) and shows it.
    void Paint(const Rect& area);
    void AddDirty(const Rect& r);
    // A layered window gets no WM_PAINT: its redraw is posted once per batch of changes.
    void ScheduleLayeredPaint();
    Control* HitTest(int x, int y);
    void SetHot(Control* control);
    // The tooltip of the control under the mouse, in the skin's tooltip colours.
    void UpdateTooltip();
    void Activate(Control& control);
    void StopAllTimers();
    // Keyboard.
    std::vector<Control*> FocusOrder();
    void MoveFocus(int step);
    bool HandleKey(WPARAM key);
    void HandleChar(wchar_t c);
    // The focused edit.
    Control* FocusedEdit() const;
    void SyncEdit();
    void EditChanged(bool textChanged);
    void CaretBlink(bool on);
    void CopyToClipboard(const std::wstring& text);
    std::wstring ClipboardText();
    int EditPositionAt(int x);
    PaintContext MakeContext();

    Layout layout_;
    std::wstring loadError_;
    ImageCache images_;
    FontCache fonts_;
    int scale_ = 100;
    Control* hot_ = nullptr;
    Control* pushed_ = nullptr;
    Control* focused_ = nullptr;
    bool trackingLeave_ = false;
    bool layered_ = false;
    bool layeredPaintPosted_ = false;
    unique_gdiobj backBitmap_;
    unique_memory_dc backDc_;
    void* backBits_ = nullptr;
    Size backSize_;
    Rect dirty_;  // what a layered window's next paint redraws
    struct Timer {
        Control* control;
        unsigned id;
    };
    std::map<UINT_PTR, Timer> timers_;
    bool keyboardFocus_ = false;  // the focus came by the keyboard: draw its frame
    EditModel edit_;
    std::vector<int> editEdges_;
    bool caretOn_ = false;
    wchar_t pendingHighSurrogate_ = 0;
    unique_any<window_accessible_traits> accessible_;
    unique_window tooltip_;
    unique_gdiobj tooltipFont_;  // the skin's default face: the system's UI font may lack its script
    std::wstring tooltipText_;
    UINT_PTR nextTimer_ = 0x1000;
    NotificationMap notifications_;
    UINT closeCode_ = 0;
    WindowShadow shadow_;  // made by the first paint when the layout asks for `showshadow`
};

}  // namespace ravlo::ui
