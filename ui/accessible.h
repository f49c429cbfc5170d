// Assistive technology's view of a skin window (Microsoft Active Accessibility): one IAccessible
// for the window's client area whose children are the window's controls as simple elements
// (child id = 1 + the control's place in AccessibleControls), each with its name (text, else
// tooltip), role, state, value and default action. The window answers WM_GETOBJECT with it.
#pragma once

#include <windows.h>
#include <oleacc.h>

#include "ui/control.h"

#include <vector>

namespace ravlo::ui {

// What the accessible object needs of its window.
class AccessibleHost {
public:
    virtual HWND AccessibleWindow() const = 0;
    virtual Control* AccessibleRoot() const = 0;
    virtual Control* AccessibleFocus() const = 0;
    virtual Control* AccessibleHitTest(int clientX, int clientY) = 0;
    // Does a control's default action later (posted): a screen reader's call returns at once.
    virtual void AccessibleDefaultAction(Control& control) = 0;
    virtual void AccessibleTakeFocus(Control& control) = 0;

protected:
    ~AccessibleHost() = default;
};

// The controls a screen reader sees, in tree order: buttons, options, edits, labels, progress
// bars (containers only group them), hidden ones included with their invisible state.
std::vector<Control*> AccessibleControls(Control* root);

long AccessibleRole(const Control& c);
long AccessibleState(const Control& c, const Control* focused);

// A new accessible object (reference count 1) for `host`; Disconnect() when the window goes.
class WindowAccessible;
WindowAccessible* CreateWindowAccessible(AccessibleHost* host);
IAccessible* AsIAccessible(WindowAccessible* object);
void Disconnect(WindowAccessible* object);

}  // namespace ravlo::ui
