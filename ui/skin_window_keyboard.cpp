// The keyboard of a skin window: focus order (Tab, Shift+Tab), Space/Enter/Esc, and the focused
// single-line edit (typing, caret, selection, clipboard, horizontal scrolling).
#include "ui/skin_window.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "common/unique_handle.h"
#include "ui/skin_window_internal.h"

namespace ravlo::ui {

using namespace window_internal;


Control* SkinWindow::FocusedEdit() const {
    return focused_ && focused_->Kind() == ControlKind::RichEdit ? focused_ : nullptr;
}

// Call before editing the model, so keys act on the control's current text and not on a stale
// copy.
void SkinWindow::SyncEdit() {
    // The owner may have set the text meanwhile: the model follows it.
    if (Control* e = FocusedEdit(); e && e->text != edit_.Text()) {
        edit_.SetText(e->text);
        EditChanged(false);
    }
}

// Every model change ends here, including plain caret moves with textChanged false. It refreshes
// the glyph edges and scrolls the caret into view. It restarts the blink, repaints, and only for
// real text changes raises the value-change event and the "textchanged" notification.
void SkinWindow::EditChanged(bool textChanged) {
    Control* e = FocusedEdit();
    if (!e) return;
    if (textChanged) e->text = edit_.Text();
    PaintContext ctx{&layout_, &images_, &fonts_, scale_};
    editEdges_ = TextEdges(*e, ctx);
    // The edges must number one more than the characters, so that indexing by any caret position
    // from 0 to the text length stays in range.
    if (editEdges_.size() != e->text.size() + 1) editEdges_.assign(e->text.size() + 1, 0);
    const int width = TextBox(*e, scale_).Width();
    // Without autoHScroll the text is always drawn from its start.
    e->scrollX = e->autoHScroll ? ScrollToShowCaret(editEdges_[edit_.Caret()], e->scrollX, width, editEdges_.back()) : 0;
    caretOn_ = true;  // the caret shows at once after a key, then blinks
    if (hwnd_ && GetFocus() == hwnd_) SetTimer(hwnd_, kCaretTimer, GetCaretBlinkTime(), nullptr);  // a full period on
    Invalidate(*e);
    if (textChanged) {
        RaiseEvent(EVENT_OBJECT_VALUECHANGE, e);
        Notify(Notification{L"textchanged", e, 0, 0});
    }
}

// Turning the caret off also stops its timer, so nothing blinks while the window lacks focus.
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
    // The window x becomes a text x. For example, a box left of 10, a scroll of 30 and a click at
    // x 50 give 70. The result is the index of the nearest character edge.
    return static_cast<int>(NearestBoundary(editEdges_, x - TextBox(*e, scale_).left + e->scrollX));
}

void SkinWindow::CopyToClipboard(const std::wstring& text) {
    if (text.empty() || !OpenClipboard(hwnd_)) return;
    scope_exit close([] { CloseClipboard(); });
    EmptyClipboard();
    // The count includes the terminator: "abc" takes 4 wide characters, which is 8 bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return;
    scope_exit release([memory] { GlobalFree(memory); });
    void* p = GlobalLock(memory);
    if (!p) return;
    memcpy(p, text.c_str(), bytes);
    GlobalUnlock(memory);
    // If SetClipboardData fails, the scope exit still frees the block.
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
    // wcsnlen, bounded by the block's size, stops reading at the end of the block even when the
    // data has no terminator.
    const size_t most = GlobalSize(data) / sizeof(wchar_t);
    text.assign(p, wcsnlen(p, most));
    GlobalUnlock(data);
    return text;
}

// Depth-first and pre-order. Children are pushed in reverse, so they pop in their own order. A
// hidden control is skipped together with everything under it.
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
        // The index wraps both ways. With 4 controls and the focus on index 0, Shift+Tab gives ((0
        // - 1) % 4 + 4) % 4 = 3. If the focus is on no listed control, Tab starts at the first one
        // and Shift+Tab at the last.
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
    // Tab and Esc are always reported handled, even when nothing can take the focus or no close
    // button is shown.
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
            // Without Ctrl, these letters are not handled here and go on as typed characters.
            case 'A':
                if (!ctrl) return false;
                edit_.SelectAll();
                break;
            case 'C':
            // Ctrl+Insert copies just as Ctrl+C does.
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
        // Runs for moves too, so the view scrolls to the caret and the caret shows at once.
        EditChanged(changed);
        return true;
    }
    // Reached only when no edit has the focus, because an edit returns above for every key.
    if ((key == VK_SPACE || key == VK_RETURN) && focused_ && IsFocusable(*focused_)) {
        Activate(*focused_);
        return true;
    }
    return false;
}

void SkinWindow::HandleChar(wchar_t c) {
    if (!FocusedEdit()) return;
    SyncEdit();
    // A character outside the basic plane arrives as two WM_CHARs: a high half (0xD800 to 0xDBFF),
    // then a low half. Only the complete pair is inserted.
    if (c >= 0xD800 && c <= 0xDBFF) {  // the first half of a pair: wait for the second
        pendingHighSurrogate_ = c;
        return;
    }
    std::wstring typed;
    if (c >= 0xDC00 && c <= 0xDFFF) {
        // A low half with no high half before it is dropped.
        if (!pendingHighSurrogate_) return;
        typed = {pendingHighSurrogate_, c};
    } else {
        typed = std::wstring(1, c);
    }
    // Cleared for every character, so a high half followed by anything but a low half is dropped
    // as well.
    pendingHighSurrogate_ = 0;
    if (edit_.Insert(typed)) EditChanged(true);
}

}  // namespace ravlo::ui
