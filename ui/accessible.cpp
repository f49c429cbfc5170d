/*
 * Exposes a host window's control tree to Active Accessibility clients through one
 * reference-counted IAccessible whose children are flat, simple elements. AccessibleControls
 * flattens the tree in depth-first preorder and skips container kinds; a child id is one plus a
 * control's index in that list. The list is rebuilt on every call, so ids follow the tree as it
 * changes. AccessibleRole and AccessibleState map a control's kind and flags to MSAA constants,
 * and WindowAccessible answers each query through ControlOf or IdOf and the AccessibleHost
 * callbacks. After Disconnect clears the host pointer, the host-dependent methods return
 * CO_E_OBJNOTCONNECTED while clients still hold references.
 */
#include "ui/accessible.h"

#include <string>

#include "ui/arrange.h"

namespace ravlo::ui {
namespace {

// Copies the text with its explicit length, so embedded nulls survive; a null result on allocation
// failure becomes E_OUTOFMEMORY in Text.
BSTR Bstr(const std::wstring& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

}  // namespace

// Uses an explicit stack, with children pushed in reverse so the first child is popped first.
// Containers are walked but not returned. Example: a root Container holding Button A and a
// VerticalLayout with Label B gives [A, B], so A is child id 1 and B is id 2. A null root gives an
// empty list.
std::vector<Control*> AccessibleControls(Control* root) {
    std::vector<Control*> out;
    if (!root) return out;
    std::vector<Control*> stack{root};
    while (!stack.empty()) {
        Control* c = stack.back();
        stack.pop_back();
        if (!IsContainerKind(c->Kind())) out.push_back(c);
        const auto& children = c->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
    return out;
}

long AccessibleRole(const Control& c) {
    switch (c.Kind()) {
        case ControlKind::Button: return ROLE_SYSTEM_PUSHBUTTON;
        // An Option is a radio button only when its group string is non-empty; otherwise it reads
        // as a check box.
        case ControlKind::Option: return c.group.empty() ? ROLE_SYSTEM_CHECKBUTTON : ROLE_SYSTEM_RADIOBUTTON;
        case ControlKind::RichEdit: return ROLE_SYSTEM_TEXT;
        case ControlKind::Progress: return ROLE_SYSTEM_PROGRESSBAR;
        case ControlKind::Label: return ROLE_SYSTEM_STATICTEXT;
        default: return ROLE_SYSTEM_GROUPING;
    }
}

// Builds an MSAA state bit mask. Only buttons, options and rich edits can be focusable, and only
// when enabled and shown through every ancestor. A null `focused` leaves out the focused bit,
// which accSelect uses to test focusability alone.
long AccessibleState(const Control& c, const Control* focused) {
    long state = 0;
    const bool interactive =
        c.Kind() == ControlKind::Button || c.Kind() == ControlKind::Option || c.Kind() == ControlKind::RichEdit;
    if (!IsShown(c)) state |= STATE_SYSTEM_INVISIBLE;
    if (!c.enabled) state |= STATE_SYSTEM_UNAVAILABLE;
    if (interactive && c.enabled && IsShown(c)) state |= STATE_SYSTEM_FOCUSABLE;
    if (&c == focused) state |= STATE_SYSTEM_FOCUSED;
    if (c.Kind() == ControlKind::Option && c.selected) state |= STATE_SYSTEM_CHECKED;
    if (c.hot) state |= STATE_SYSTEM_HOTTRACKED;
    if (c.pushed) state |= STATE_SYSTEM_PRESSED;
    if (c.Kind() == ControlKind::RichEdit && c.readOnly) state |= STATE_SYSTEM_READONLY;
    // Labels and progress bars are read-only whatever their readOnly field holds.
    if (c.Kind() == ControlKind::Label || c.Kind() == ControlKind::Progress) state |= STATE_SYSTEM_READONLY;
    return state;
}

// Starts with one reference owned by its creator; the private destructor means only Release
// destroys it.
class WindowAccessible final : public IAccessible {
public:
    explicit WindowAccessible(AccessibleHost* host) : host_(host) {}
    // Later calls then fail with CO_E_OBJNOTCONNECTED instead of reaching a window and tree that
    // may be gone; the object lives until the last Release.
    void Disconnect() { host_ = nullptr; }

    // IUnknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // All three interfaces resolve to the same pointer, since IAccessible derives from
        // IDispatch, which derives from IUnknown.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IAccessible) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        // The count is returned from the local because refs_ no longer exists after delete.
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

    // IDispatch: no type information; clients use the IAccessible methods.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        if (!host_) return CO_E_OBJNOTCONNECTED;
        // The parent is the system's standard accessible object for the whole window
        // (OBJID_WINDOW), whose client area this object represents.
        return AccessibleObjectFromWindow(host_->AccessibleWindow(), static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                          reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        if (!host_) return CO_E_OBJNOTCONNECTED;
        *count = static_cast<long>(Controls().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!host_) return CO_E_OBJNOTCONNECTED;
        // S_FALSE with a null pointer tells the client the id is a simple element to query through
        // this object; an out-of-range id is E_INVALIDARG.
        return ControlOf(child) ? S_FALSE : E_INVALIDARG;  // children are simple elements
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        // The name is the text, else the tooltip; a rich edit uses only its tooltip because its
        // text is reported as the value. Passing true lets the window itself answer with its
        // title.
        return Text(child, name, [](const Control& c) {
            if (c.Kind() == ControlKind::RichEdit) return c.tooltip;  // its text is its value
            return c.text.empty() ? c.tooltip : c.text;
        }, true);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return Text(child, value, [](const Control& c) {
            if (c.Kind() == ControlKind::RichEdit) return c.text;
            // A progress bar reports its current value as decimal text; for example, 42 gives
            // "42".
            if (c.Kind() == ControlKind::Progress) return std::to_wstring(c.value);
            return std::wstring();
        }, false);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
        // The tooltip is the description only when text exists, because with empty text
        // get_accName has already used the tooltip as the name.
        return Text(child, out, [](const Control& c) { return c.text.empty() ? std::wstring() : c.tooltip; }, false);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!role) return E_POINTER;
        VariantInit(role);
        if (!host_) return CO_E_OBJNOTCONNECTED;
        role->vt = VT_I4;
        if (IsSelf(child)) {
            role->lVal = ROLE_SYSTEM_CLIENT;
            return S_OK;
        }
        Control* c = ControlOf(child);
        if (!c) return E_INVALIDARG;
        role->lVal = AccessibleRole(*c);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        if (!state) return E_POINTER;
        VariantInit(state);
        if (!host_) return CO_E_OBJNOTCONNECTED;
        state->vt = VT_I4;
        if (IsSelf(child)) {
            // The window element reports only focusable or invisible, depending on whether the
            // host window is visible.
            state->lVal = IsWindowVisible(host_->AccessibleWindow()) ? STATE_SYSTEM_FOCUSABLE : STATE_SYSTEM_INVISIBLE;
            return S_OK;
        }
        Control* c = ControlOf(child);
        if (!c) return E_INVALIDARG;
        state->lVal = AccessibleState(*c, host_->AccessibleFocus());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* out) override { return Nothing(out); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
        if (file) *file = nullptr;
        if (topic) *topic = 0;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* out) override { return Nothing(out); }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!focus) return E_POINTER;
        VariantInit(focus);
        if (!host_) return CO_E_OBJNOTCONNECTED;
        // S_FALSE when keyboard focus is in another window. If the host reports no focused
        // control, or one absent from the list, IdOf gives CHILDID_SELF.
        if (GetFocus() != host_->AccessibleWindow()) return S_FALSE;
        focus->vt = VT_I4;
        focus->lVal = IdOf(host_->AccessibleFocus());  // 0 (CHILDID_SELF): the window itself
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (selection) VariantInit(selection);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return Text(child, action, [](const Control& c) {
            if (!c.enabled) return std::wstring();
            if (c.Kind() == ControlKind::Button) return std::wstring(L"Press");
            // The action names the toggle that would happen, so a selected option offers
            // "Uncheck".
            if (c.Kind() == ControlKind::Option) return std::wstring(c.selected ? L"Uncheck" : L"Check");
            return std::wstring();
        }, false);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        if (!host_) return CO_E_OBJNOTCONNECTED;
        Control* c = ControlOf(child);
        if (!c) return E_INVALIDARG;
        // Only focus-taking is supported; other selection flags get S_FALSE. The window itself (id
        // 0) is already rejected by ControlOf.
        if (!(flags & SELFLAG_TAKEFOCUS)) return S_FALSE;
        // The null focus argument keeps the focused bit out, so only focusability is tested.
        if (!(AccessibleState(*c, nullptr) & STATE_SYSTEM_FOCUSABLE)) return S_FALSE;
        host_->AccessibleTakeFocus(*c);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        if (!left || !top || !width || !height) return E_POINTER;
        *left = *top = *width = *height = 0;
        if (!host_) return CO_E_OBJNOTCONNECTED;
        RECT r{};
        if (IsSelf(child)) {
            GetClientRect(host_->AccessibleWindow(), &r);
        } else {
            Control* c = ControlOf(child);
            if (!c) return E_INVALIDARG;
            // Control rectangles are treated as client coordinates of the host window, like the
            // client rect above.
            r = RECT{c->rect.left, c->rect.top, c->rect.right, c->rect.bottom};
        }
        // Mapping the RECT as two POINTs converts both corners to screen coordinates; width and
        // height come from the mapped corners.
        MapWindowPoints(host_->AccessibleWindow(), nullptr, reinterpret_cast<POINT*>(&r), 2);
        *left = r.left;
        *top = r.top;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_POINTER;
        VariantInit(end);
        if (!host_) return CO_E_OBJNOTCONNECTED;
        const long count = static_cast<long>(Controls().size());
        long id = 0;
        if (IsSelf(start)) {
            // From the window, the first child is id 1 and the last is id count; with no controls
            // the id stays 0 and the result is S_FALSE.
            if (direction == NAVDIR_FIRSTCHILD) id = count > 0 ? 1 : 0;
            else if (direction == NAVDIR_LASTCHILD) id = count;
        } else {
            if (!ControlOf(start)) return E_INVALIDARG;
            long from = start.lVal;
            // Siblings are neighbours in the flat list. Example with 3 controls: NEXT from 3 and
            // PREVIOUS from 1 both give 0, so S_FALSE. Directions other than these four also leave
            // 0.
            if (direction == NAVDIR_NEXT) id = from < count ? from + 1 : 0;
            else if (direction == NAVDIR_PREVIOUS) id = from > 1 ? from - 1 : 0;
        }
        if (id == 0) return S_FALSE;
        end->vt = VT_I4;
        end->lVal = id;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        if (!child) return E_POINTER;
        VariantInit(child);
        if (!host_) return CO_E_OBJNOTCONNECTED;
        POINT p{x, y};
        ScreenToClient(host_->AccessibleWindow(), &p);
        RECT client{};
        GetClientRect(host_->AccessibleWindow(), &client);
        // A point outside the client area returns S_FALSE with an empty variant.
        if (!PtInRect(&client, p)) return S_FALSE;
        child->vt = VT_I4;
        // A point over no listed control maps to CHILDID_SELF, the window itself.
        child->lVal = IdOf(host_->AccessibleHitTest(p.x, p.y));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        if (!host_) return CO_E_OBJNOTCONNECTED;
        Control* c = ControlOf(child);
        // The window has no default action, so it gets DISP_E_MEMBERNOTFOUND rather than
        // E_INVALIDARG.
        if (!c) return IsSelf(child) ? DISP_E_MEMBERNOTFOUND : E_INVALIDARG;
        // Only enabled, shown buttons and options have an action, matching the strings
        // get_accDefaultAction reports.
        if ((c->Kind() != ControlKind::Button && c->Kind() != ControlKind::Option) || !c->enabled || !IsShown(*c)) {
            return DISP_E_MEMBERNOTFOUND;
        }
        host_->AccessibleDefaultAction(*c);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    ~WindowAccessible() = default;

    // Rebuilt on each call, so each lookup is linear in the tree size; a disconnected object sees
    // an empty list.
    std::vector<Control*> Controls() const { return AccessibleControls(host_ ? host_->AccessibleRoot() : nullptr); }

    static bool IsSelf(const VARIANT& v) { return v.vt == VT_I4 && v.lVal == CHILDID_SELF; }

    Control* ControlOf(const VARIANT& v) const {
        // Id 0 (CHILDID_SELF), negative ids and non-VT_I4 variants give null. Example: with 3
        // controls, id 3 returns index 2 and id 4 returns null.
        if (v.vt != VT_I4 || v.lVal <= 0) return nullptr;
        auto all = Controls();
        return static_cast<size_t>(v.lVal) <= all.size() ? all[static_cast<size_t>(v.lVal) - 1] : nullptr;
    }

    // A linear search that inverts ControlOf; null or absent controls fall back to CHILDID_SELF.
    long IdOf(const Control* c) const {
        if (!c) return CHILDID_SELF;
        auto all = Controls();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == c) return static_cast<long>(i + 1);
        }
        return CHILDID_SELF;
    }

    // Shared body of the text getters. `text` picks a control's string, and `windowTitle` decides
    // whether the window answers with its title or with S_FALSE. An empty result is S_FALSE with a
    // null BSTR.
    template <typename F>
    HRESULT Text(const VARIANT& child, BSTR* out, F text, bool windowTitle) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!host_) return CO_E_OBJNOTCONNECTED;
        std::wstring value;
        if (IsSelf(child)) {
            if (!windowTitle) return S_FALSE;
            wchar_t title[256] = {};
            // Titles longer than 255 characters are cut; the zeroed buffer keeps the value
            // terminated if the call fails.
            GetWindowTextW(host_->AccessibleWindow(), title, 256);
            value = title;
        } else {
            Control* c = ControlOf(child);
            if (!c) return E_INVALIDARG;
            value = text(*c);
        }
        if (value.empty()) return S_FALSE;
        *out = Bstr(value);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    static HRESULT Nothing(BSTR* out) {
        if (out) *out = nullptr;
        return S_FALSE;
    }

    // Starts at 1 to cover the reference returned by CreateWindowAccessible.
    LONG refs_ = 1;
    AccessibleHost* host_;
};

// The caller owns the initial reference and must Release it; Disconnect does not free the object.
WindowAccessible* CreateWindowAccessible(AccessibleHost* host) { return new WindowAccessible(host); }
// An upcast for callers that see only the forward declaration; it adds no reference.
IAccessible* AsIAccessible(WindowAccessible* object) { return object; }
void Disconnect(WindowAccessible* object) {
    if (object) object->Disconnect();
}

}  // namespace ravlo::ui
