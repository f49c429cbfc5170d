#include "ui/skin_window.h"

#include <windowsx.h>
#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>

#include "ui/arrange.h"
#include "ui/dpi.h"
#include "ui/gdi_owners.h"
#include "ui/painter.h"
#include "ui/ui_library.h"
#include "common/unique_handle.h"

namespace ravlo::ui {
namespace {

bool IsInteractive(const Control& c) {
    return c.Kind() == ControlKind::Button || c.Kind() == ControlKind::Option || c.Kind() == ControlKind::RichEdit;
}

// The caret's blink timer; control timers are numbered from 0x1000.
constexpr UINT_PTR kCaretTimer = 1;

bool IsFocusable(const Control& c) {
    return IsInteractive(c) && c.enabled && IsShown(c) && !c.rect.Empty();
}

// Private to the library, outside the range handed to HandleCustomMessage.
UINT LayeredPaintMessage() {
    static const UINT message = RegisterWindowMessageW(L"RavloUiLayeredPaint");
    return message;
}

// A screen reader's default action, done after its call has returned.
UINT AccessibleActionMessage() {
    static const UINT message = RegisterWindowMessageW(L"RavloUiAccessibleAction");
    return message;
}

std::wstring RectText(const Rect& r) {
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) + L"," +
           std::to_wstring(r.bottom);
}

}  // namespace

SkinWindow::SkinWindow() : images_(ResourcePackage()), fonts_(&layout_), scale_(CurrentScale()) {}

SkinWindow::~SkinWindow() {
    // The window never outlives its object: destroyed here if the owner did not close it.
    if (hwnd_) DestroyWindow(hwnd_);
}

HWND SkinWindow::Create(HWND owner, const wchar_t* title, DWORD style, DWORD exStyle, int x, int y, int width,
                        int height) {
    if (!LoadSkin()) return nullptr;
    if (layout_.window.bkTrans) exStyle |= WS_EX_LAYERED;
    const std::wstring className = GetWindowClassName();
    return CreateOfClass(Instance(), className.c_str(), owner, title, style, exStyle, x, y, width, height);
}

bool SkinWindow::LoadSkin() {
    const Package* package = ResourcePackage();
    if (!package) {
        loadError_ = L"no skin package was given to the UI library";
        return false;
    }
    FileSource source = [package](std::wstring_view path, std::string& bytes, std::wstring& error) {
        return package->Read(path, bytes, error);
    };
    MarkupError error;
    if (!ReadLayout(source, GetSkinFile(), layout_, error)) {
        loadError_ = error.Text();
        return false;
    }
    layout_.root->SetHost(this);
    fonts_.Clear();
    return true;
}

Control* SkinWindow::FindControl(std::wstring_view name) { return layout_.root ? layout_.root->Find(name) : nullptr; }

Control* SkinWindow::FindSubControl(Control* parent, std::wstring_view name) {
    return parent ? parent->Find(name) : nullptr;
}

void SkinWindow::ApplySize() {
    if (!hwnd_) return;
    Size size = Scaled(layout_.window.size, scale_);
    RECT r{};
    GetWindowRect(hwnd_, &r);
    if (size.cx > 0 && size.cy > 0) {
        SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Relayout();
}

void SkinWindow::SetScale(int scale) {
    scale = SnapScale(scale);
    if (scale == scale_) return;
    scale_ = scale;
    images_.Clear();
    fonts_.Clear();
    tooltip_.reset();  // made again at the new scale's font size
    tooltipFont_.reset();
    tooltipText_.clear();
    ApplySize();
}

void SkinWindow::Relayout() {
    if (!hwnd_ || !layout_.root) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    PaintContext ctx = MakeContext();
    Arrange(*layout_.root, Rect{0, 0, client.right, client.bottom}, scale_,
            [&ctx](const Control& c) { return MeasureTextWidth(c, ctx); });
    if (FocusedEdit()) EditChanged(false);
    if (focused_ && !IsFocusable(*focused_)) Focus(nullptr);
    if (layered_) {
        AddDirty(Rect{0, 0, client.right, client.bottom});
        ScheduleLayeredPaint();
    } else {
        InvalidateRect(hwnd_, nullptr, FALSE);
    }
}

void SkinWindow::AddDirty(const Rect& r) {
    if (r.Empty()) return;
    if (dirty_.Empty()) {
        dirty_ = r;
        return;
    }
    dirty_ = Rect{std::min(dirty_.left, r.left), std::min(dirty_.top, r.top), std::max(dirty_.right, r.right),
                  std::max(dirty_.bottom, r.bottom)};
}

void SkinWindow::ScheduleLayeredPaint() {
    if (layeredPaintPosted_ || !hwnd_) return;
    layeredPaintPosted_ = PostMessageW(hwnd_, LayeredPaintMessage(), 0, 0) != FALSE;
}

void SkinWindow::Invalidate(Control& control) {
    if (!hwnd_) return;
    if (layered_) {
        AddDirty(control.rect);
        ScheduleLayeredPaint();
        return;
    }
    RECT r{control.rect.left, control.rect.top, control.rect.right, control.rect.bottom};
    InvalidateRect(hwnd_, &r, FALSE);
}

void SkinWindow::CenterWindow() {
    if (!hwnd_) return;
    RECT w{};
    GetWindowRect(hwnd_, &w);
    RECT area{};
    HWND owner = GetWindow(hwnd_, GW_OWNER);
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &area);
    } else {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &mi);
        area = mi.rcWork;
    }
    int width = w.right - w.left, height = w.bottom - w.top;
    int x = area.left + ((area.right - area.left) - width) / 2;
    int y = area.top + ((area.bottom - area.top) - height) / 2;
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SkinWindow::SetIcon(UINT resourceId) {
    if (!hwnd_) return;
    // The system sizes raised to the next multiple of 16.
    auto up16 = [](int v) { return (v + 15) / 16 * 16; };
    HANDLE big = LoadImageW(Instance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON, up16(GetSystemMetrics(SM_CXICON)),
                            up16(GetSystemMetrics(SM_CYICON)), LR_SHARED);
    HANDLE small = LoadImageW(Instance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                              up16(GetSystemMetrics(SM_CXSMICON)), up16(GetSystemMetrics(SM_CYSMICON)), LR_SHARED);
    if (big) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void SkinWindow::Close(UINT code) {
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, code, 0);
}

void SkinWindow::Notify(const Notification& n) {
    if (n.type != L"click" || !n.sender || !hwnd_) return;
    if (n.sender->name == L"minbtn") ShowWindow(hwnd_, SW_MINIMIZE);
    else if (n.sender->name == GetCloseButtonName()) Close(IDCANCEL);
}

LRESULT SkinWindow::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

bool SkinWindow::StartTimer(Control& control, unsigned id, unsigned milliseconds) {
    if (!hwnd_) return false;
    UINT_PTR internal = 0;
    for (const auto& t : timers_) {
        if (t.second.control == &control && t.second.id == id) internal = t.first;
    }
    if (!internal) internal = nextTimer_++;
    if (!SetTimer(hwnd_, internal, milliseconds, nullptr)) return false;
    timers_[internal] = Timer{&control, id};
    return true;
}

void SkinWindow::StopTimer(Control& control, unsigned id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.control == &control && it->second.id == id) {
            if (hwnd_) KillTimer(hwnd_, it->first);
            timers_.erase(it);
            return;
        }
    }
}

void SkinWindow::StopAllTimers() {
    for (const auto& t : timers_) {
        if (hwnd_) KillTimer(hwnd_, t.first);
    }
    timers_.clear();
}

void SkinWindow::Focus(Control* control) {
    if (focused_ == control) return;
    Control* old = focused_;
    if (old) {
        old->focused = false;
        Invalidate(*old);
    }
    focused_ = control;
    if (!focused_) keyboardFocus_ = false;
    if (focused_) {
        focused_->focused = true;
        Invalidate(*focused_);
        if (hwnd_ && GetFocus() != hwnd_) ::SetFocus(hwnd_);
    }
    if (FocusedEdit()) {
        edit_ = EditModel(focused_->text, static_cast<size_t>(focused_->maxChars), focused_->readOnly);
        EditChanged(false);
        CaretBlink(true);
    } else {
        CaretBlink(false);
    }
    if (focused_) RaiseEvent(EVENT_OBJECT_FOCUS, focused_);
    if (old) Notify(Notification{L"killfocus", old, 0, 0});
    if (focused_) Notify(Notification{L"setfocus", focused_, 0, 0});
}

PaintContext SkinWindow::MakeContext() {
    PaintContext ctx{&layout_, &images_, &fonts_, scale_};
    if (Control* e = FocusedEdit()) {
        ctx.edit = EditView{e, edit_.Caret(), edit_.SelectionStart(), edit_.SelectionEnd(), caretOn_, &editEdges_};
    }
    if (keyboardFocus_) ctx.keyboardFocus = focused_;
    return ctx;
}

Control* SkinWindow::FocusedEdit() const {
    return focused_ && focused_->Kind() == ControlKind::RichEdit ? focused_ : nullptr;
}

void SkinWindow::SyncEdit() {
    // The owner may have set the text meanwhile: the model follows it.
    if (Control* e = FocusedEdit(); e && e->text != edit_.Text()) {
        edit_.SetText(e->text);
        EditChanged(false);
    }
}

void SkinWindow::EditChanged(bool textChanged) {
    Control* e = FocusedEdit();
    if (!e) return;
    if (textChanged) e->text = edit_.Text();
    PaintContext ctx{&layout_, &images_, &fonts_, scale_};
    editEdges_ = TextEdges(*e, ctx);
    if (editEdges_.size() != e->text.size() + 1) editEdges_.assign(e->text.size() + 1, 0);
    const int width = TextBox(*e, scale_).Width();
    e->scrollX = e->autoHScroll ? ScrollToShowCaret(editEdges_[edit_.Caret()], e->scrollX, width, editEdges_.back()) : 0;
    caretOn_ = true;  // the caret shows at once after a key, then blinks
    if (hwnd_ && GetFocus() == hwnd_) SetTimer(hwnd_, kCaretTimer, GetCaretBlinkTime(), nullptr);  // a full period on
    Invalidate(*e);
    if (textChanged) {
        RaiseEvent(EVENT_OBJECT_VALUECHANGE, e);
        Notify(Notification{L"textchanged", e, 0, 0});
    }
}

void SkinWindow::CaretBlink(bool on) {
    if (!hwnd_) return;
    caretOn_ = on;
    if (on) {
        SetTimer(hwnd_, kCaretTimer, GetCaretBlinkTime(), nullptr);
    } else {
        KillTimer(hwnd_, kCaretTimer);
    }
}

int SkinWindow::EditPositionAt(int x) {
    Control* e = FocusedEdit();
    if (!e || editEdges_.empty()) return 0;
    return static_cast<int>(NearestBoundary(editEdges_, x - TextBox(*e, scale_).left + e->scrollX));
}

void SkinWindow::CopyToClipboard(const std::wstring& text) {
    if (text.empty() || !OpenClipboard(hwnd_)) return;
    scope_exit close([] { CloseClipboard(); });
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return;
    scope_exit release([memory] { GlobalFree(memory); });
    void* p = GlobalLock(memory);
    if (!p) return;
    memcpy(p, text.c_str(), bytes);
    GlobalUnlock(memory);
    if (SetClipboardData(CF_UNICODETEXT, memory)) release.release();  // the clipboard owns it now
}

std::wstring SkinWindow::ClipboardText() {
    std::wstring text;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(hwnd_)) return text;
    scope_exit close([] { CloseClipboard(); });
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return text;
    const auto* p = static_cast<const wchar_t*>(GlobalLock(data));
    if (!p) return text;
    const size_t most = GlobalSize(data) / sizeof(wchar_t);
    text.assign(p, wcsnlen(p, most));
    GlobalUnlock(data);
    return text;
}

std::vector<Control*> SkinWindow::FocusOrder() {
    std::vector<Control*> order;
    if (!layout_.root) return order;
    std::vector<Control*> stack{layout_.root.get()};
    while (!stack.empty()) {
        Control* c = stack.back();
        stack.pop_back();
        if (!c->visible) continue;
        if (IsFocusable(*c)) order.push_back(c);
        const auto& children = c->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
    return order;
}

void SkinWindow::MoveFocus(int step) {
    std::vector<Control*> order = FocusOrder();
    if (order.empty()) return;
    auto at = std::find(order.begin(), order.end(), focused_);
    int index;
    if (at == order.end()) {
        index = step > 0 ? 0 : static_cast<int>(order.size()) - 1;
    } else {
        const int n = static_cast<int>(order.size());
        index = ((static_cast<int>(at - order.begin()) + step) % n + n) % n;
    }
    keyboardFocus_ = true;
    Focus(order[static_cast<size_t>(index)]);
    if (FocusedEdit()) {
        edit_.SelectAll();  // tabbing into an edit selects its text, as the system's edits do
        EditChanged(false);
    }
}

bool SkinWindow::HandleKey(WPARAM key) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (key == VK_TAB) {
        MoveFocus(shift ? -1 : 1);
        return true;
    }
    if (key == VK_ESCAPE) {
        Control* close = FindControl(GetCloseButtonName());
        if (close && IsFocusable(*close)) Activate(*close);
        return true;
    }
    if (FocusedEdit()) {
        SyncEdit();
        bool changed = false;
        std::wstring cut;
        switch (key) {
            case VK_LEFT: edit_.MoveLeft(shift); break;
            case VK_RIGHT: edit_.MoveRight(shift); break;
            case VK_HOME: edit_.Home(shift); break;
            case VK_END: edit_.End(shift); break;
            case VK_DELETE: changed = edit_.Delete(); break;
            case VK_BACK: changed = edit_.Backspace(); break;
            case 'A':
                if (!ctrl) return false;
                edit_.SelectAll();
                break;
            case 'C':
            case VK_INSERT:
                if (!ctrl) return false;
                CopyToClipboard(edit_.SelectedText());
                break;
            case 'X':
                if (!ctrl) return false;
                if (edit_.Cut(cut)) {
                    CopyToClipboard(cut);
                    changed = true;
                }
                break;
            case 'V':
                if (!ctrl) return false;
                changed = edit_.Insert(ClipboardText());
                break;
            default:
                return false;
        }
        EditChanged(changed);
        return true;
    }
    if ((key == VK_SPACE || key == VK_RETURN) && focused_ && IsFocusable(*focused_)) {
        Activate(*focused_);
        return true;
    }
    return false;
}

void SkinWindow::HandleChar(wchar_t c) {
    if (!FocusedEdit()) return;
    SyncEdit();
    if (c >= 0xD800 && c <= 0xDBFF) {  // the first half of a pair: wait for the second
        pendingHighSurrogate_ = c;
        return;
    }
    std::wstring typed;
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (!pendingHighSurrogate_) return;
        typed = {pendingHighSurrogate_, c};
    } else {
        typed = std::wstring(1, c);
    }
    pendingHighSurrogate_ = 0;
    if (edit_.Insert(typed)) EditChanged(true);
}

Control* SkinWindow::HitTest(int x, int y) {
    // Later children are drawn over earlier ones: search them first.
    Control* found = nullptr;
    std::function<bool(Control&)> visit = [&](Control& c) {
        if (!c.visible || !c.rect.Contains(x, y)) return false;
        const auto& children = c.Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (visit(**it)) return true;
        }
        if (IsInteractive(c)) {
            found = c.enabled ? &c : nullptr;
            return true;  // a disabled control still hides what is under it
        }
        return false;
    };
    if (layout_.root) visit(*layout_.root);
    return found;
}

void SkinWindow::SetHot(Control* control) {
    if (hot_ == control) return;
    if (hot_) {
        hot_->hot = false;
        Invalidate(*hot_);
    }
    hot_ = control;
    if (hot_) {
        hot_->hot = true;
        Invalidate(*hot_);
    }
    UpdateTooltip();
}

void SkinWindow::UpdateTooltip() {
    if (!hwnd_) return;
    const std::wstring text = hot_ ? hot_->tooltip : std::wstring();
    if (!tooltip_) {
        if (text.empty()) return;
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        tooltip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                       Instance(), nullptr));
        if (!tooltip_) return;
        // ARGB of the skin to the platform's 0x00BBGGRR.
        auto colorref = [](Argb c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); };
        SendMessageW(tooltip_.get(), TTM_SETTIPBKCOLOR, colorref(layout_.window.tooltipBkColor), 0);
        SendMessageW(tooltip_.get(), TTM_SETTIPTEXTCOLOR, colorref(layout_.window.tooltipTextColor), 0);
        auto font = layout_.fonts.find(layout_.defaultFont);
        if (font != layout_.fonts.end()) {
            tooltipFont_.reset(CreateFontW(-ScaledFontSize(font->second.size, scale_), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                           FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                           CLEARTYPE_QUALITY, DEFAULT_PITCH, font->second.face.c_str()));
            if (tooltipFont_) SendMessageW(tooltip_.get(), WM_SETFONT, reinterpret_cast<WPARAM>(tooltipFont_.get()), FALSE);
        }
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
    if (hot_) tool.rect = RECT{hot_->rect.left, hot_->rect.top, hot_->rect.right, hot_->rect.bottom};
    SendMessageW(tooltip_.get(), TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    if (text != tooltipText_) {
        tooltipText_ = text;
        tool.lpszText = const_cast<wchar_t*>(tooltipText_.c_str());
        SendMessageW(tooltip_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
        SendMessageW(tooltip_.get(), TTM_ACTIVATE, !text.empty(), 0);
    }
}

void SkinWindow::Activate(Control& control) {
    if (control.Kind() == ControlKind::Option) {
        // A grouped option is a choice among others: clicking the chosen one keeps it chosen.
        if (control.group.empty() || !control.selected) {
            control.SetSelected(!control.selected, true);
            RaiseEvent(EVENT_OBJECT_STATECHANGE, &control);
        }
    }
    if (control.Kind() != ControlKind::RichEdit) Notify(Notification{L"click", &control, 0, 0});
}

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
    if (hwnd_) PostMessageW(hwnd_, AccessibleActionMessage(), static_cast<WPARAM>(AccessibleId(&control)), 0);
}

void SkinWindow::AccessibleTakeFocus(Control& control) {
    keyboardFocus_ = true;
    Focus(&control);
}

std::wstring SkinWindow::DescribeTree() {
    std::wstring out;
    if (!layout_.root) return out;
    std::function<void(Control&, int)> visit = [&](Control& c, int depth) {
        out += std::wstring(static_cast<size_t>(depth) * 2, L' ') + std::wstring(ClassName(c.Kind())) + L" name=" +
               (c.name.empty() ? L"-" : c.name) + L" rect=" + RectText(c.rect) +
               L" visible=" + (IsShown(c) ? L"1" : L"0") + L"\n";
        for (const auto& child : c.Children()) visit(*child, depth + 1);
    };
    visit(*layout_.root, 0);
    return out;
}

void SkinWindow::Paint(const Rect& requested) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return;
    Rect area = requested;
    if (!backBitmap_ || backSize_ != Size{width, height}) {
        // A new size: a new buffer, drawn whole.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        backDc_.reset();
        backBits_ = nullptr;
        backBitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &backBits_, nullptr, 0));
        if (!backBitmap_ || !backBits_) {
            backBitmap_.reset();
            return;
        }
        backDc_.reset(CreateCompatibleDC(nullptr));
        if (!backDc_) {
            backBitmap_.reset();
            return;
        }
        SelectObject(backDc_.get(), backBitmap_.get());  // stays selected for the buffer's life
        backSize_ = Size{width, height};
        area = Rect{0, 0, width, height};
    }
    area = Rect{std::max(0, area.left), std::max(0, area.top), std::min(width, area.right), std::min(height, area.bottom)};
    if (area.Empty()) return;
    {
        Gdiplus::Bitmap canvas(width, height, width * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(backBits_));
        Gdiplus::Graphics g(&canvas);
        g.SetClip(Gdiplus::Rect(area.left, area.top, area.Width(), area.Height()));
        // An opaque window starts from white; a layered one from full transparency.
        g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        Gdiplus::SolidBrush background(layered_ ? Gdiplus::Color(0, 0, 0, 0) : Gdiplus::Color(255, 255, 255, 255));
        g.FillRectangle(&background, area.left, area.top, area.Width(), area.Height());
        g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
        PaintContext ctx = MakeContext();
        ctx.area = area;
        if (layout_.root) PaintTree(g, *layout_.root, ctx);
        g.Flush(Gdiplus::FlushIntentionSync);
    }
    if (layered_) {
        POINT origin{0, 0};
        SIZE size{width, height};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // Only the redrawn part is handed over.
        RECT dirty{area.left, area.top, area.right, area.bottom};
        UPDATELAYEREDWINDOWINFO update{};
        update.cbSize = sizeof update;
        update.psize = &size;
        update.hdcSrc = backDc_.get();
        update.pptSrc = &origin;
        update.pblend = &blend;
        update.dwFlags = ULW_ALPHA;
        update.prcDirty = &dirty;
        if (!UpdateLayeredWindowIndirect(hwnd_, &update)) {
            UpdateLayeredWindow(hwnd_, nullptr, nullptr, &size, backDc_.get(), &origin, 0, &blend, ULW_ALPHA);
        }
    } else {
        HDC dc = GetDC(hwnd_);
        if (dc) {
            BitBlt(dc, area.left, area.top, area.Width(), area.Height(), backDc_.get(), area.left, area.top, SRCCOPY);
            ReleaseDC(hwnd_, dc);
        }
    }
}

LRESULT SkinWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            RegisterWindow(this);
            layered_ = (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
            ApplySize();
            InitWindow();
            return 0;
        }
        case WM_NCCALCSIZE:
            // The skin draws the whole window: no frame or caption of the system's.
            return 0;
        case WM_NCACTIVATE:
            return TRUE;
        case WM_NCPAINT:
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SIZE:
            Relayout();
            return 0;
        case 0x02E0: {  // WM_DPICHANGED: the window moved to a monitor of another DPI
            SetScale(ScaleForDpi(LOWORD(wParam)));
            // The system's suggested place keeps the window where the user put it; its size is ours.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            if (suggested) {
                SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        }
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            Size min = Scaled(layout_.window.minSize, scale_);
            if (min.cx > 0) info->ptMinTrackSize.x = min.cx;
            if (min.cy > 0) info->ptMinTrackSize.y = min.cy;
            return 0;
        }
        case WM_NCHITTEST: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(hwnd_, &pt);
            RECT client{};
            GetClientRect(hwnd_, &client);
            Rect box = Scaled(layout_.window.sizeBox, scale_);
            bool left = pt.x < box.left, right = pt.x >= client.right - box.right;
            bool top = pt.y < box.top, bottom = pt.y >= client.bottom - box.bottom;
            if (top && left) return HTTOPLEFT;
            if (top && right) return HTTOPRIGHT;
            if (bottom && left) return HTBOTTOMLEFT;
            if (bottom && right) return HTBOTTOMRIGHT;
            if (top) return HTTOP;
            if (bottom) return HTBOTTOM;
            if (left) return HTLEFT;
            if (right) return HTRIGHT;
            Rect caption = Scaled(layout_.window.caption, scale_);
            if (pt.y < caption.bottom && pt.x >= caption.left && pt.x < client.right - caption.right &&
                !HitTest(pt.x, pt.y)) {
                return HTCAPTION;
            }
            return HTCLIENT;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd_, &ps);
            EndPaint(hwnd_, &ps);
            Paint(layered_ ? Rect{0, 0, 1 << 20, 1 << 20}
                           : Rect{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom});
            OnPainted();
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (pushed_ && pushed_ == FocusedEdit() && (wParam & MK_LBUTTON)) {  // selecting by dragging
                edit_.MoveTo(static_cast<size_t>(EditPositionAt(GET_X_LPARAM(lParam))), true);
                EditChanged(false);
            }
            SetHot(HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            if (!trackingLeave_) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
                trackingLeave_ = TrackMouseEvent(&track) != FALSE;
            }
            return 0;
        }
        case WM_MOUSELEAVE:
            trackingLeave_ = false;
            SetHot(nullptr);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            Control* target = HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            if (!target) return 0;
            pushed_ = target;
            target->pushed = true;
            keyboardFocus_ = false;
            if (target->Kind() == ControlKind::RichEdit) {
                Focus(target);
                SyncEdit();
                if (message == WM_LBUTTONDBLCLK) {
                    edit_.SelectAll();
                } else {
                    edit_.MoveTo(static_cast<size_t>(EditPositionAt(GET_X_LPARAM(lParam))), GetKeyState(VK_SHIFT) < 0);
                }
                EditChanged(false);
            }
            SetCapture(hwnd_);
            Invalidate(*target);
            return 0;
        }
        case WM_LBUTTONUP: {
            Control* pressed = pushed_;
            pushed_ = nullptr;
            if (GetCapture() == hwnd_) ReleaseCapture();
            if (!pressed) return 0;
            pressed->pushed = false;
            Invalidate(*pressed);
            if (HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) == pressed) Activate(*pressed);
            return 0;
        }
        case WM_CAPTURECHANGED:
            if (pushed_ && reinterpret_cast<HWND>(lParam) != hwnd_) {
                pushed_->pushed = false;
                Invalidate(*pushed_);
                pushed_ = nullptr;
            }
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (message == WM_KEYDOWN && HandleKey(wParam)) return 0;
            break;
        case WM_CHAR:
            if (wParam >= 0x20 && wParam != 0x7F) HandleChar(static_cast<wchar_t>(wParam));
            return 0;
        case WM_SETFOCUS:
            if (FocusedEdit()) CaretBlink(true);
            return 0;
        case WM_KILLFOCUS:
            // No blinking while another window has the keyboard.
            if (hwnd_) KillTimer(hwnd_, kCaretTimer);
            if (caretOn_ && FocusedEdit()) {
                caretOn_ = false;
                Invalidate(*FocusedEdit());
            }
            return 0;
        case WM_TIMER: {
            if (wParam == kCaretTimer) {
                caretOn_ = !caretOn_;
                if (Control* e = FocusedEdit()) Invalidate(*e); else KillTimer(hwnd_, kCaretTimer);
                return 0;
            }
            auto it = timers_.find(wParam);
            if (it == timers_.end()) break;
            Timer t = it->second;
            Notify(Notification{L"timer", t.control, t.id, 0});
            return 0;
        }
        case WM_GETOBJECT:
            if (static_cast<LONG>(lParam) == static_cast<LONG>(OBJID_CLIENT) && layout_.root) {
                if (!accessible_) accessible_.reset(CreateWindowAccessible(this));
                return LresultFromObject(IID_IAccessible, wParam, AsIAccessible(accessible_.get()));
            }
            break;
        case WM_DESTROY:
            accessible_.reset();
            tooltip_.reset();
            tooltipFont_.reset();
            backDc_.reset();  // before the bitmap selected into it
            backBitmap_.reset();
            StopAllTimers();
            KillTimer(hwnd_, kCaretTimer);
            OnDestroy();
            return 0;
        default:
            break;
    }
    if (message == AccessibleActionMessage()) {
        auto all = AccessibleControls(layout_.root.get());
        const size_t id = static_cast<size_t>(wParam);
        if (id >= 1 && id <= all.size() && all[id - 1]->enabled && IsShown(*all[id - 1])) Activate(*all[id - 1]);
        return 0;
    }
    if (message == LayeredPaintMessage() && layered_) {
        layeredPaintPosted_ = false;
        Rect area = dirty_;
        dirty_ = Rect{};
        Paint(area);
        OnPainted();
        return 0;
    }
    if (message >= WM_USER && message <= 0x7FFF) {
        bool handled = false;
        LRESULT r = HandleCustomMessage(message, wParam, lParam, handled);
        if (handled) return r;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void SkinWindow::OnFinalMessage() {
    UnregisterWindow(this);
    hot_ = pushed_ = focused_ = nullptr;
    OnFinalWindowMessage();
}

}  // namespace ravlo::ui
