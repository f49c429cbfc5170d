// What the parts of SkinWindow (skin_window*.cpp) share and nobody else needs.
#pragma once

#include <windows.h>

#include "ui/arrange.h"
#include "ui/control.h"

namespace ravlo::ui::window_internal {

inline bool IsInteractive(const Control& c) {
    return c.Kind() == ControlKind::Button || c.Kind() == ControlKind::Option || c.Kind() == ControlKind::RichEdit;
}

// Reachable by the keyboard: interactive, enabled, shown and laid out.
inline bool IsFocusable(const Control& c) { return IsInteractive(c) && c.enabled && IsShown(c) && !c.rect.Empty(); }

// The caret's blink timer; control timers are numbered from 0x1000.
constexpr UINT_PTR kCaretTimer = 1;

// Private to the library, outside the range handed to HandleCustomMessage.
inline UINT LayeredPaintMessage() {
    static const UINT message = RegisterWindowMessageW(L"RavloUiLayeredPaint");
    return message;
}

// A screen reader's default action, done after its call has returned.
inline UINT AccessibleActionMessage() {
    static const UINT message = RegisterWindowMessageW(L"RavloUiAccessibleAction");
    return message;
}

}  // namespace ravlo::ui::window_internal
