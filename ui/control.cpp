/*
 * Implements the control tree. Each Control owns its children through unique_ptr, knows its
 * parent, and shares one ControlHost pointer with its subtree. Setters change a field and then ask
 * the host to repaint or to re-run layout, doing nothing when the value is unchanged or there is
 * no host. Tree searches use explicit stacks and visit in preorder. Kind names come from a table
 * indexed by the enum value.
 */
#include "ui/control.h"

#include "ui/arrange.h"

namespace ravlo::ui {

namespace {
struct KindNames {
    ControlKind kind;
    const wchar_t* element;
    const wchar_t* className;
};
// ElementName and ClassName index this directly by the enum's integer value, so the entries must
// stay in ControlKind order.
constexpr KindNames kKinds[] = {
    {ControlKind::Container, L"Container", L"ContainerUI"},
    {ControlKind::VerticalLayout, L"VerticalLayout", L"VerticalLayoutUI"},
    {ControlKind::HorizontalLayout, L"HorizontalLayout", L"HorizontalLayoutUI"},
    {ControlKind::TabLayout, L"TabLayout", L"TabLayoutUI"},
    {ControlKind::Button, L"Button", L"ButtonUI"},
    {ControlKind::Option, L"Option", L"OptionUI"},
    {ControlKind::RichEdit, L"RichEdit", L"RichEditUI"},
    {ControlKind::Label, L"Label", L"LabelUI"},
    {ControlKind::Progress, L"Progress", L"ProgressUI"},
};
}  // namespace

std::wstring_view ElementName(ControlKind kind) { return kKinds[static_cast<int>(kind)].element; }
std::wstring_view ClassName(ControlKind kind) { return kKinds[static_cast<int>(kind)].className; }

bool IsContainerKind(ControlKind kind) {
    return kind == ControlKind::Container || kind == ControlKind::VerticalLayout ||
           kind == ControlKind::HorizontalLayout || kind == ControlKind::TabLayout;
}

bool Control::IsClass(std::wstring_view className) const { return NameEquals(ClassName(kind_), className); }

// Sets the parent and gives the whole added subtree this control's host. Ownership moves here; the
// returned raw pointer stays valid while this control keeps the child.
Control* Control::Add(std::unique_ptr<Control> child) {
    child->parent_ = this;
    child->SetHost(host_);
    children_.push_back(std::move(child));
    return children_.back().get();
}

Control* Control::Find(std::wstring_view wanted) {
    // Iterative, so a deep tree cannot exhaust the stack.
    std::vector<Control*> stack{this};
    while (!stack.empty()) {
        Control* c = stack.back();
        stack.pop_back();
        if (c->name == wanted) return c;
        for (auto it = c->children_.rbegin(); it != c->children_.rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}

// Unlike Find, this starts from the children, so the control itself is never returned.
std::vector<Control*> Control::FindAllOfClass(std::wstring_view className) {
    std::vector<Control*> found;
    std::vector<Control*> stack;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        Control* c = stack.back();
        stack.pop_back();
        if (c->IsClass(className)) found.push_back(c);
        for (auto it = c->children_.rbegin(); it != c->children_.rend(); ++it) stack.push_back(it->get());
    }
    return found;
}

void Control::SetHost(ControlHost* host) {
    std::vector<Control*> stack{this};
    while (!stack.empty()) {
        Control* c = stack.back();
        stack.pop_back();
        c->host_ = host;
        // Visiting order does not matter here, so children are pushed unreversed.
        for (const auto& child : c->children_) stack.push_back(child.get());
    }
}

Control* Control::Root() {
    Control* c = this;
    while (c->parent_) c = c->parent_;
    return c;
}

void Control::SetVisible(bool value) {
    if (visible == value) return;
    visible = value;
    // Visibility changes how stacks share space, so this needs a full relayout rather than a
    // repaint.
    if (host_) host_->Relayout();
}

void Control::SetEnabled(bool value) {
    if (enabled == value) return;
    enabled = value;
    // A disabled control drops hot and pushed, so AccessibleState stops reporting it as
    // hot-tracked or pressed.
    if (!enabled) hot = pushed = false;
    if (host_) host_->Invalidate(*this);
}

void Control::SetText(std::wstring value) {
    if (text == value) return;
    text = std::move(value);
    if (!host_) return;
    // With autocalcwidth the text decides the width, so layout must run again; otherwise a repaint
    // is enough.
    if (autoCalcWidth) host_->Relayout(); else host_->Invalidate(*this);
}

void Control::SetBkImage(std::wstring image) {
    bkImage = std::move(image);
    if (host_) host_->Invalidate(*this);
}

void Control::SetFocus() {
    if (host_) host_->Focus(this);
}

bool Control::StartTimer(unsigned id, unsigned milliseconds) { return host_ && host_->StartTimer(*this, id, milliseconds); }

void Control::StopTimer(unsigned id) {
    if (host_) host_->StopTimer(*this, id);
}

void Control::SetSelected(bool value, bool notify) {
    if (kind_ != ControlKind::Option || selected == value) return;
    selected = value;
    // Selecting a grouped option deselects any other selected option of that group in the whole
    // tree. Each one repaints, and notifies when `notify` is set. Deselecting never selects
    // another.
    if (selected && !group.empty()) {
        for (Control* other : Root()->FindAllOfClass(ClassName(ControlKind::Option))) {
            if (other != this && other->group == group && other->selected) other->SetSelected(false, notify);
        }
    }
    if (!host_) return;
    host_->Invalidate(*this);
    if (notify) host_->Notify(Notification{L"selectchanged", this, selected ? 1u : 0u, 0});
}

bool Control::SetValue(int v) {
    // Rejects non-progress controls, values outside minValue..maxValue and unchanged values; false
    // means nothing changed.
    if (kind_ != ControlKind::Progress || v < minValue || v > maxValue || v == value) return false;
    value = v;
    if (host_) host_->Invalidate(*this);
    return true;
}

bool Control::SelectItem(int index, bool notify) {
    if (kind_ != ControlKind::TabLayout || !SelectPage(*this, index)) return false;
    if (!host_) return true;
    // SelectPage only flips visibility; the relayout then gives the hidden pages empty rects.
    host_->Relayout();
    if (notify) host_->Notify(Notification{L"tabselect", this, static_cast<uintptr_t>(index), 0});
    return true;
}

}  // namespace ravlo::ui
