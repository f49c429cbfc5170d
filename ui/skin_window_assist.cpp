// What helps beyond the mouse: tooltips of the hovered control, and the accessibility events and
// answers a screen reader gets from the window (ui/accessible.h is the object it talks to).
#include "ui/skin_window.h"

#include <commctrl.h>

#include <functional>

#include "common/unique_handle.h"
#include "ui/dpi.h"
#include "ui/skin_window_internal.h"
#include "ui/ui_library.h"

namespace ravlo::ui {

using namespace window_internal;

// Made only once the first non-empty tooltip is needed. After that, each call moves the single
// tool to the hot control's rectangle and changes its text only when the text differs from the
// last one shown.
void SkinWindow::UpdateTooltip() {
    if (!hwnd_) return;
    // No hot control gives an empty text, which deactivates the tooltip further down.
    const std::wstring text = hot_ ? hot_->tooltip : std::wstring();
    if (!tooltip_) {
        if (text.empty()) return;
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        // WS_EX_TOPMOST keeps the tip above other windows. TTS_NOPREFIX shows '&' as it stands,
        // and TTS_ALWAYSTIP shows the tip even while the window is inactive.
        tooltip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                       Instance(), nullptr));
        if (!tooltip_) return;
        // ARGB of the skin to the platform's 0x00BBGGRR.
        auto colorref = [](Argb c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); };
        SendMessageW(tooltip_.get(), TTM_SETTIPBKCOLOR, colorref(layout_.window.tooltipBkColor), 0);
        SendMessageW(tooltip_.get(), TTM_SETTIPTEXTCOLOR, colorref(layout_.window.tooltipTextColor), 0);
        // The tooltip uses the skin's default font at the current scale. A negative height asks
        // for that character height. If the skin names no such font, the control keeps its own.
        auto font = layout_.fonts.find(layout_.defaultFont);
        if (font != layout_.fonts.end()) {
            tooltipFont_.reset(CreateFontW(-ScaledFontSize(font->second.size, scale_), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                           FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                           CLEARTYPE_QUALITY, DEFAULT_PITCH, font->second.face.c_str()));
            if (tooltipFont_) SendMessageW(tooltip_.get(), WM_SETFONT, reinterpret_cast<WPARAM>(tooltipFont_.get()), FALSE);
        }
        // One tool, id 1, stands for the whole window. TTF_SUBCLASS lets the tooltip watch the
        // window's mouse messages itself. Its text starts empty, so nothing shows until the update
        // below.
        TTTOOLINFOW tool{};
        tool.cbSize = TTTOOLINFOW_V1_SIZE;
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = hwnd_;
        tool.uId = 1;
        tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(tooltip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V1_SIZE;
    tool.hwnd = hwnd_;
    tool.uId = 1;
    // Without a hot control the rectangle stays all zeros, so no area triggers the tip.
    if (hot_) tool.rect = RECT{hot_->rect.left, hot_->rect.top, hot_->rect.right, hot_->rect.bottom};
    SendMessageW(tooltip_.get(), TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    // Sending only real changes stops the visible tip from being reset on every mouse move over
    // the same control.
    if (text != tooltipText_) {
        tooltipText_ = text;
        tool.lpszText = const_cast<wchar_t*>(tooltipText_.c_str());
        SendMessageW(tooltip_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
        SendMessageW(tooltip_.get(), TTM_ACTIVATE, !text.empty(), 0);
    }
}

// Child ids are 1-based positions in AccessibleControls, because 0 (CHILDID_SELF) means the window
// itself. For example, the third control gets id 3. A control not in the list is reported as the
// window.
long SkinWindow::AccessibleId(const Control* control) {
    auto all = AccessibleControls(layout_.root.get());
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == control) return static_cast<long>(i + 1);
    }
    return CHILDID_SELF;
}

void SkinWindow::RaiseEvent(DWORD event, const Control* control) {
    if (hwnd_) NotifyWinEvent(event, hwnd_, OBJID_CLIENT, AccessibleId(control));
}

// Looks through shown controls containing the point. A hidden or missed control cuts off its whole
// subtree. The last non-container visited wins, which is the deepest one, or a later sibling over
// an earlier one.
Control* SkinWindow::AccessibleHitTest(int x, int y) {
    Control* found = nullptr;
    std::function<void(Control&)> visit = [&](Control& c) {
        if (!c.visible || !c.rect.Contains(x, y)) return;
        if (!IsContainerKind(c.Kind())) found = &c;
        for (const auto& child : c.Children()) visit(*child);
    };
    if (layout_.root) visit(*layout_.root);
    return found;
}

void SkinWindow::AccessibleDefaultAction(Control& control) {
    // The control travels as its AccessibleId in wParam, not as a pointer.
    if (hwnd_) PostMessageW(hwnd_, AccessibleActionMessage(), static_cast<WPARAM>(AccessibleId(&control)), 0);
}

void SkinWindow::AccessibleTakeFocus(Control& control) {
    // Set before Focus so the focus frame is drawn, just as for Tab.
    keyboardFocus_ = true;
    Focus(&control);
}

}  // namespace ravlo::ui
