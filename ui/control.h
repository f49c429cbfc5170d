// The retained control tree: what the markup describes and the window draws. Plain data with the
// few operations every control has; the window owns the tree.
#pragma once

#include "ui/attribute_values.h"
#include "ui/geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ravlo::ui {

enum class ControlKind {
    Container,
    VerticalLayout,
    HorizontalLayout,
    TabLayout,
    Button,
    Option,
    RichEdit,
    Label,
    Progress,
};

// The element name of a kind ("Button") and the class name tests and owners ask for ("ButtonUI").
std::wstring_view ElementName(ControlKind kind);
std::wstring_view ClassName(ControlKind kind);
bool IsContainerKind(ControlKind kind);

class Control;

// What a control tells its owner: a type ("click", "selectchanged", "timer", "tabselect"), the
// control it concerns, and two parameters (a timer's id in wParam).
struct Notification {
    std::wstring type;
    Control* sender = nullptr;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// The window a control tree lives in, as the controls see it.
class ControlHost {
public:
    virtual void Invalidate(Control& control) = 0;
    virtual void Relayout() = 0;
    virtual void Notify(const Notification& notification) = 0;
    virtual bool StartTimer(Control& control, unsigned id, unsigned milliseconds) = 0;
    virtual void StopTimer(Control& control, unsigned id) = 0;
    virtual void Focus(Control* control) = 0;

protected:
    ~ControlHost() = default;
};

// Images of the states a control draws; each an image attribute string (ui/image_attribute.h).
struct StateImages {
    std::wstring normal, hot, pushed, focused, disabled;
    std::wstring selected, selectedHot, selectedPushed;  // options
    std::wstring fore;                                    // progress fill
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

class Control {
public:
    // Buttons centre their text by default, everything else starts at the left.
    explicit Control(ControlKind kind) : align(kind == ControlKind::Button ? HAlign::Center : HAlign::Left), kind_(kind) {}

    ControlKind Kind() const { return kind_; }
    bool IsClass(std::wstring_view className) const;

    // Markup data.
    std::wstring name;
    std::wstring text;
    std::wstring tooltip;
    std::wstring userdata;
    int tag = 0;
    bool visible = true;
    bool enabled = true;
    bool floating = false;
    Rect pos;          // with `floating`: the place inside the parent; otherwise its size is the fixed size
    int width = 0;     // fixed width (0: share the free space)
    int height = 0;    // fixed height (0: share the free space)
    Padding padding;   // outer space kept around the control in its parent's layout
    Padding inset;     // containers: inner space kept free around the children
    int childPadding = 0;
    std::wstring bkImage;
    Argb bkColor = 0;
    StateImages images;
    int font = -1;     // font id; -1: the default font
    int hotFont = -1;
    Argb textColor = 0xFF000000u;
    Argb hotTextColor = 0;
    Argb disabledTextColor = 0xFFA0A0A0u;
    Padding textPadding;
    HAlign align;
    VAlign valign = VAlign::Center;
    bool autoCalcWidth = false;
    // Option.
    bool selected = false;
    std::wstring group;
    // Progress.
    int minValue = 0;
    int maxValue = 100;
    int value = 0;
    // TabLayout: the index of the shown child.
    int selectedIndex = 0;
    // RichEdit.
    bool multiline = false;
    bool readOnly = false;
    bool autoHScroll = true;
    int maxChars = 260;
    int scrollX = 0;  // pixels of the text scrolled out at the left
    // Where the markup declared it (for diagnostics): line and column, 1-based.
    int line = 0;
    int column = 0;

    // Computed by the layout: the control's rectangle in window pixels.
    Rect rect;

    // Operations that redraw, lay out again or notify through the host (none: data only).
    void SetVisible(bool visible);
    void SetEnabled(bool enabled);
    void SetText(std::wstring text);
    void SetBkImage(std::wstring image);
    void SetFocus();
    bool StartTimer(unsigned id, unsigned milliseconds);
    void StopTimer(unsigned id);
    // Option: a grouped option being selected clears the others of its group in the window.
    void SetSelected(bool selected, bool notify = true);
    // Progress: a value outside min..max, or equal to the current one, is ignored.
    bool SetValue(int value);
    // Tab layout: shows child `index`; "tabselect" (wParam: the index) when `notify`.
    bool SelectItem(int index, bool notify = true);
    // Interaction state the painter reads.
    bool hot = false;
    bool pushed = false;
    bool focused = false;

    void SetHost(ControlHost* host);  // this control and its subtree
    ControlHost* Host() const { return host_; }
    Control* Root();

    // The tree.
    Control* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<Control>>& Children() const { return children_; }
    Control* Add(std::unique_ptr<Control> child);

    // The first control named `name` in this control's subtree (itself included), depth first.
    Control* Find(std::wstring_view name);
    // Every control of class `className` below this one (not itself), depth first.
    std::vector<Control*> FindAllOfClass(std::wstring_view className);

private:
    ControlKind kind_;
    Control* parent_ = nullptr;
    ControlHost* host_ = nullptr;
    std::vector<std::unique_ptr<Control>> children_;
};

}  // namespace ravlo::ui
