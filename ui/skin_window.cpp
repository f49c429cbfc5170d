/*
 * Runs a skinned top-level window: it loads a layout from the skin package, arranges the control
 * tree to the client area at the current scale, and paints it through a 32-bit back buffer. That
 * buffer is either blitted to an ordinary window or handed to a layered window with per-pixel
 * alpha. Mouse and keyboard messages become hot, pushed and focused control state, clicks, edit
 * changes and notifications, and control timers are mapped onto window timers. Ordinary windows
 * paint on WM_PAINT; layered windows merge dirty rectangles in dirty_ until a posted private
 * message paints them. The skin is read in Create before the window exists, and WM_CREATE decides
 * once whether the window is layered.
 */
#include "ui/skin_window.h"

#include <windowsx.h>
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
#include "ui/skin_window_internal.h"
#include "ui/ui_library.h"

namespace ravlo::ui {

using namespace window_internal;

namespace {

// Formats a rectangle as left,top,right,bottom for the tree description.
std::wstring RectText(const Rect& r) {
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) + L"," +
           std::to_wstring(r.bottom);
}

}  // namespace

// The image cache reads from the library's skin package, the font cache from this window's layout,
// and the scale starts at the current system scale.
SkinWindow::SkinWindow() : images_(ResourcePackage()), fonts_(&layout_), scale_(CurrentScale()) {}

SkinWindow::~SkinWindow() {
    // The window never outlives its object: destroyed here if the owner did not close it.
    if (hwnd_) DestroyWindow(hwnd_);
}

// Returns null without creating a window when the skin cannot be read; loadError_ then holds the
// reason. A skin that asks for a transparent background makes the window layered.
HWND SkinWindow::Create(HWND owner, const wchar_t* title, DWORD style, DWORD exStyle, int x, int y, int width,
                        int height) {
    if (!LoadSkin()) return nullptr;
    if (layout_.window.bkTrans) exStyle |= WS_EX_LAYERED;
    const std::wstring className = GetWindowClassName();
    return CreateOfClass(Instance(), className.c_str(), owner, title, style, exStyle, x, y, width, height);
}

// Reads the layout through a callback that reads package entries, so files named by the markup are
// looked up in the same package. On success the cached fonts are cleared, so no font made before
// this read is reused.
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

// Resizes the window to the skin's size at the current scale and keeps its position. A skin size
// with a zero or negative side leaves the size alone, but Relayout still runs.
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

// The scale is snapped first, so a change that snaps to the current scale does nothing. Cached
// images, fonts and the tooltip depend on the scale, so they are dropped before the window is
// resized.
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

// Arranges the tree to the client area, measuring text with the current fonts. It then refreshes
// the focused edit, drops focus from a control that can no longer take it, and redraws the whole
// client area.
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

// Merges by bounding box: {0,0,10,10} and {50,50,60,60} give {0,0,60,60}, so two small areas
// redraw everything between them. An empty rectangle adds nothing.
void SkinWindow::AddDirty(const Rect& r) {
    if (r.Empty()) return;
    if (dirty_.Empty()) {
        dirty_ = r;
        return;
    }
    dirty_ = Rect{std::min(dirty_.left, r.left), std::min(dirty_.top, r.top), std::max(dirty_.right, r.right),
                  std::max(dirty_.bottom, r.bottom)};
}

// At most one paint message is in flight at a time. The flag is set only when the post succeeds,
// so a failed post lets the next call try again, and it is cleared when the message is handled.
void SkinWindow::ScheduleLayeredPaint() {
    if (layeredPaintPosted_ || !hwnd_) return;
    layeredPaintPosted_ = PostMessageW(hwnd_, LayeredPaintMessage(), 0, 0) != FALSE;
}

// A layered window collects the area and paints once when the posted message arrives. An ordinary
// window lets the system gather the area for WM_PAINT, without erasing.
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

// Centres the window over its owner when the owner is visible and not minimised; otherwise it
// centres over the work area of the window's monitor, or of the primary monitor. For example, a
// 400-wide window over a 1000-wide area starting at 0 goes to x = 300.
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
    // Shared icons belong to the system, so they are not destroyed here.
    HANDLE big = LoadImageW(Instance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON, up16(GetSystemMetrics(SM_CXICON)),
                            up16(GetSystemMetrics(SM_CYICON)), LR_SHARED);
    HANDLE small = LoadImageW(Instance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                              up16(GetSystemMetrics(SM_CXSMICON)), up16(GetSystemMetrics(SM_CYSMICON)), LR_SHARED);
    if (big) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void SkinWindow::SetTitle(const std::wstring& title) {
    if (hwnd_) SetWindowTextW(hwnd_, title.c_str());
}

// The message is posted, not sent: the code travels in WM_CLOSE's wParam and is stored in
// closeCode_ when that message is handled.
void SkinWindow::Close(UINT code) {
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, code, 0);
}

// Returns false when the window does not exist.
bool SkinWindow::Post(UINT message, WPARAM wParam, LPARAM lParam) {
    return hwnd_ && PostMessageW(hwnd_, message, wParam, lParam);
}

// Returns 0 when the window does not exist.
LRESULT SkinWindow::Send(UINT message, WPARAM wParam, LPARAM lParam) {
    return hwnd_ ? SendMessageW(hwnd_, message, wParam, lParam) : 0;
}

// Handlers registered in notifications_ get the first say. Only clicks that none of them takes
// fall back to the built-in minimise and close buttons.
void SkinWindow::Notify(const Notification& n) {
    if (notifications_.Dispatch(n)) return;
    if (n.type != L"click" || !n.sender || !hwnd_) return;
    if (n.sender->name == L"minbtn") ShowWindow(hwnd_, SW_MINIMIZE);
    else if (n.sender->name == GetCloseButtonName()) Close(IDCANCEL);
}

// By default every custom message is left unhandled, so it goes on to DefWindowProcW.
LRESULT SkinWindow::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

// Each control-and-id pair keeps one internal timer id, so starting it again reuses that id and
// resets the system timer's interval. A new pair takes its id from nextTimer_. The map changes
// only if SetTimer succeeds.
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

// Stops the first matching pair only. The system timer is killed only while the window exists, but
// the map entry is removed either way.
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

// Moves the focused flag from the old control to the new one, repaints both, and takes the
// keyboard for this window. An edit that gains focus gets a fresh edit model from its text, limit
// and read-only flag, and its caret starts blinking; otherwise blinking stops. The accessibility
// event comes first, then killfocus, then setfocus. Clearing focus also clears keyboard focus, so
// no focus frame remains.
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


// Returns the topmost visible interactive control under the point, or null. A disabled interactive
// control ends the search with null, and a control whose rectangle misses the point hides all of
// its children from the search.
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

// Changes only the hot flags and repaints; the tooltip is updated on every change, including a
// change to null.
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


// An option outside any group toggles, while a grouped option can only be turned on. Every
// activated control except a rich edit sends a click notification.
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


// Writes one line per control, indented two spaces per level, such as "  Button name=ok
// rect=10,20,90,44 visible=1"; a control with no name shows "-".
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

// The edit view is filled only while an edit has focus, and its edges point at editEdges_, so the
// context must not outlive this window. The focus frame is requested only when focus came from the
// keyboard.
PaintContext SkinWindow::MakeContext() {
    PaintContext ctx{&layout_, &images_, &fonts_, scale_};
    if (Control* e = FocusedEdit()) {
        ctx.edit = EditView{e, edit_.Caret(), edit_.SelectionStart(), edit_.SelectionEnd(), caretOn_, &editEdges_};
    }
    if (keyboardFocus_) ctx.keyboardFocus = focused_;
    return ctx;
}

// Repaints the requested part, cut to the client area, into the back buffer and then shows it. A
// new or resized buffer makes the whole client area redraw. If the buffer cannot be made, nothing
// is painted and backBitmap_ stays empty, so the next call tries again.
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
        // The old DC is released before the bitmap it holds is replaced.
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
        // GDI+ draws straight into the DIB section's bits as premultiplied ARGB. This block
        // destroys the Graphics and the Bitmap before GDI reads those bits.
        Gdiplus::Bitmap canvas(width, height, width * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(backBits_));
        Gdiplus::Graphics g(&canvas);
        // The clip keeps pixels outside the area as they were after the last paint.
        g.SetClip(Gdiplus::Rect(area.left, area.top, area.Width(), area.Height()));
        // An opaque window starts from white; a layered one from full transparency.
        g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        Gdiplus::SolidBrush background(layered_ ? Gdiplus::Color(0, 0, 0, 0) : Gdiplus::Color(255, 255, 255, 255));
        g.FillRectangle(&background, area.left, area.top, area.Width(), area.Height());
        // SourceCopy replaces the area's pixels, alpha included, instead of blending over the old
        // content; the controls then blend normally.
        g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
        PaintContext ctx = MakeContext();
        ctx.area = area;
        if (layout_.root) PaintTree(g, *layout_.root, ctx);
        // A synchronous flush makes sure every drawing operation is in the bits before they are
        // copied out.
        g.Flush(Gdiplus::FlushIntentionSync);
    }
    const bool whole = area == Rect{0, 0, width, height};
    if (layered_) {
        POINT origin{0, 0};
        SIZE size{width, height};
        // Per-pixel alpha at full constant opacity; ULW_ALPHA expects a premultiplied buffer like
        // this one.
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
        // If the indirect call fails, the whole buffer is handed over with no dirty rectangle.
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
    // The shadow follows the window's shape (its alpha) when all of it was drawn again.
    if (layout_.window.showShadow && whole) {
        // A layered window's pixels give the shadow its shape; for an opaque window, null is
        // passed instead.
        shadow_.Update(hwnd_, layered_ ? static_cast<const uint32_t*>(backBits_) : nullptr, width, height, scale_);
    }
}

LRESULT SkinWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            // Whether the window is layered is read once from the created style; the size, the
            // layout and then the derived window's InitWindow follow.
            RegisterWindow(this);
            layered_ = (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
            ApplySize();
            InitWindow();
            return 0;
        }
        case WM_NCCALCSIZE:
            // The skin draws the whole window: no frame or caption of the system's.
            return 0;
        // Returning TRUE lets activation change without the system drawing a frame.
        case WM_NCACTIVATE:
            return TRUE;
        case WM_NCPAINT:
            return 0;
        // Erasing is skipped because painting covers the area from the back buffer.
        case WM_ERASEBKGND:
            return 1;
        case WM_SIZE:
            Relayout();
            return 0;
        case WM_WINDOWPOSCHANGED:
            // Moved, sized, shown, hidden, minimised or raised: the shadow goes along. The default
            // processing still sends WM_SIZE and WM_MOVE.
            if (layout_.window.showShadow) shadow_.Follow(hwnd_);
            break;
        // The code passed by Close is kept, and default processing then destroys the window.
        case WM_CLOSE:
            closeCode_ = static_cast<UINT>(wParam);
            break;
        case 0x02E0: {  // WM_DPICHANGED: the window moved to a monitor of another DPI
            // LOWORD of wParam is the new DPI on the x axis. The scale snaps and the window
            // resizes, and only the position is taken from the suggested rectangle.
            SetScale(ScaleForDpi(LOWORD(wParam)));
            // The system's suggested place keeps the window where the user put it; its size is ours.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            if (suggested) {
                SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        }
        // A zero in the skin's minimum size leaves the system's minimum for that axis.
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            Size min = Scaled(layout_.window.minSize, scale_);
            if (min.cx > 0) info->ptMinTrackSize.x = min.cx;
            if (min.cy > 0) info->ptMinTrackSize.y = min.cy;
            return 0;
        }
        // Points inside the skin's size box give resize codes, corners first: with a 4-pixel box,
        // (2, 2) gives HTTOPLEFT. In the caption strip, a point counts as caption only where
        // HitTest finds no enabled control, so buttons in the title bar still take clicks.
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
            // The update region is validated first, and the window is then painted from the back
            // buffer. A layered window is always painted whole, because the huge rectangle is cut
            // to the client area; an ordinary one is painted only in the system's update
            // rectangle.
            BeginPaint(hwnd_, &ps);
            EndPaint(hwnd_, &ps);
            Paint(layered_ ? Rect{0, 0, 1 << 20, 1 << 20}
                           : Rect{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom});
            OnPainted();
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (pushed_ && pushed_ == FocusedEdit() && (wParam & MK_LBUTTON)) {  // selecting by dragging
                // While the left button is held on the edit that was pressed, the caret follows
                // the pointer and extends the selection.
                edit_.MoveTo(static_cast<size_t>(EditPositionAt(GET_X_LPARAM(lParam))), true);
                EditChanged(false);
            }
            SetHot(HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            // Leave tracking is requested once per entry, so that WM_MOUSELEAVE clears the hot
            // control when the pointer goes out.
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
            // A press marks the control pushed and captures the mouse, so the release arrives even
            // outside the window; a mouse press also ends the keyboard focus frame. In an edit, a
            // double click selects all, and a single click places the caret, extending the
            // selection while Shift is down.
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
            // A click fires only when the release is over the control that was pressed; releasing
            // anywhere else just unpushes it.
            if (HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) == pressed) Activate(*pressed);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Losing the capture to another window cancels the press without a click.
            if (pushed_ && reinterpret_cast<HWND>(lParam) != hwnd_) {
                pushed_->pushed = false;
                Invalidate(*pushed_);
                pushed_ = nullptr;
            }
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // WM_SYSKEYDOWN always goes on to default processing.
            if (message == WM_KEYDOWN && HandleKey(wParam)) return 0;
            break;
        case WM_CHAR:
            // Characters below space, such as backspace (0x08) and enter (0x0D), and DEL are not
            // passed to HandleChar.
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
            // The caret timer toggles visibility and stops itself once no edit has focus. The
            // shadow order timer runs until CheckOrder returns false. Other ids are control
            // timers, and unknown ids go to default processing.
            if (wParam == kCaretTimer) {
                caretOn_ = !caretOn_;
                if (Control* e = FocusedEdit()) Invalidate(*e); else KillTimer(hwnd_, kCaretTimer);
                return 0;
            }
            if (wParam == WindowShadow::kOrderTimer) {
                if (!shadow_.CheckOrder(hwnd_)) KillTimer(hwnd_, WindowShadow::kOrderTimer);
                return 0;
            }
            auto it = timers_.find(wParam);
            if (it == timers_.end()) break;
            // Copied before Notify, because a handler may stop or restart timers and change the
            // map.
            Timer t = it->second;
            Notify(Notification{L"timer", t.control, t.id, 0});
            return 0;
        }
        case WM_GETOBJECT:
            // Only the client object is answered, and only once a layout exists; the accessible
            // object is made on the first request and kept until WM_DESTROY.
            if (static_cast<LONG>(lParam) == static_cast<LONG>(OBJID_CLIENT) && layout_.root) {
                if (!accessible_) accessible_.reset(CreateWindowAccessible(this));
                return LresultFromObject(IID_IAccessible, wParam, AsIAccessible(accessible_.get()));
            }
            break;
        case WM_DESTROY:
            // Releases everything bound to the window while hwnd_ is still valid, then calls the
            // derived window's OnDestroy.
            KillTimer(hwnd_, WindowShadow::kOrderTimer);
            shadow_.Destroy();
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
        // An accessible action carries a 1-based index into AccessibleControls; an index out of
        // range, or one pointing at a disabled or hidden control, is ignored.
        if (id >= 1 && id <= all.size() && all[id - 1]->enabled && IsShown(*all[id - 1])) Activate(*all[id - 1]);
        return 0;
    }
    if (message == LayeredPaintMessage() && layered_) {
        // The merged dirty area is taken and cleared before painting, so an invalidation made
        // during the paint schedules another paint message.
        layeredPaintPosted_ = false;
        Rect area = dirty_;
        dirty_ = Rect{};
        Paint(area);
        OnPainted();
        return 0;
    }
    // Only messages from WM_USER to 0x7FFF are offered to HandleCustomMessage.
    if (message >= WM_USER && message <= 0x7FFF) {
        bool handled = false;
        LRESULT r = HandleCustomMessage(message, wParam, lParam, handled);
        if (handled) return r;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void SkinWindow::OnFinalMessage() {
    UnregisterWindow(this);
    // Control pointers are cleared because no further messages will reach this window.
    hot_ = pushed_ = focused_ = nullptr;
    OnFinalWindowMessage();
}

}  // namespace ravlo::ui
