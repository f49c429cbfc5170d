// The operations a window's owner performs on controls, seen through a recording host: options
// and their groups, the progress range, tab pages, timers, redraw and layout requests; the
// dispatch of notifications by type and sender; the state image a control shows.
#include "ui/control.h"

#include <gtest/gtest.h>

#include "ui/arrange.h"
#include "ui/notification_map.h"
#include "ui/painter.h"

namespace ravlo::ui {
namespace {

// Records every host callback as one string, in call order, so tests can compare whole sequences.
// timersWork sets what StartTimer reports.
struct RecordingHost : ControlHost {
    std::vector<std::wstring> events;
    bool timersWork = true;
    void Invalidate(Control& c) override { events.push_back(L"invalidate " + c.name); }
    void Relayout() override { events.push_back(L"relayout"); }
    void Notify(const Notification& n) override {
        // The last number is the notification's wParam. It carries 1 or 0 for a selection change,
        // the page index for a tab switch, and the id for a timer.
        events.push_back(L"notify " + n.type + L" " + n.sender->name + L" " + std::to_wstring(n.wParam));
    }
    bool StartTimer(Control& c, unsigned id, unsigned ms) override {
        events.push_back(L"start " + c.name + L" " + std::to_wstring(id) + L" " + std::to_wstring(ms));
        return timersWork;
    }
    void StopTimer(Control& c, unsigned id) override { events.push_back(L"stop " + c.name + L" " + std::to_wstring(id)); }
    void Focus(Control* c) override { events.push_back(L"focus " + c->name); }
};

// An empty group, the default, makes an option toggle on its own without touching other options.
Control* Add(Control& parent, ControlKind kind, const wchar_t* name, const wchar_t* group = L"") {
    auto c = std::make_unique<Control>(kind);
    c->name = name;
    c->group = group;
    return parent.Add(std::move(c));
}

using Events = std::vector<std::wstring>;

TEST(ControlOps, OptionsToggleAloneOrAsAGroup) {
    Control root(ControlKind::VerticalLayout);
    RecordingHost host;
    root.SetHost(&host);
    Control* check = Add(root, ControlKind::Option, L"check");
    Control* a = Add(root, ControlKind::Option, L"a", L"g");
    Control* b = Add(root, ControlKind::Option, L"b", L"g");
    Control* other = Add(root, ControlKind::Option, L"other", L"h");
    // Set directly, so the host sees no events for it.
    other->selected = true;

    check->SetSelected(true);
    EXPECT_EQ(host.events, (Events{L"invalidate check", L"notify selectchanged check 1"}));
    host.events.clear();
    check->SetSelected(true);  // no change, no notification
    // A change made with notify set to false still redraws, but sends no notification.
    check->SetSelected(false, /*notify=*/false);
    EXPECT_EQ(host.events, (Events{L"invalidate check"}));
    EXPECT_FALSE(check->selected);

    host.events.clear();
    a->SetSelected(true);
    // Selecting b first clears a, with a redraw and a notification carrying 0, before b's own
    // events. The option in group h keeps its selection.
    b->SetSelected(true);  // clears a, leaves the other group alone
    EXPECT_FALSE(a->selected);
    EXPECT_TRUE(b->selected);
    EXPECT_TRUE(other->selected);
    EXPECT_EQ(host.events, (Events{L"invalidate a", L"notify selectchanged a 1", L"invalidate a",
                                   L"notify selectchanged a 0", L"invalidate b", L"notify selectchanged b 1"}));
}

TEST(ControlOps, ProgressIgnoresValuesOutsideItsRangeOrUnchanged) {
    Control bar(ControlKind::Progress);
    bar.name = L"bar";
    RecordingHost host;
    bar.SetHost(&host);
    struct Step {
        int value;
        bool taken;
        int after;
    } steps[] = {{0, false, 0}, {2, true, 2}, {2, false, 2}, {100, true, 100}, {101, false, 100},
                 {-1, false, 100}, {98, true, 98}};
    for (const Step& s : steps) {
        EXPECT_EQ(bar.SetValue(s.value), s.taken) << s.value;
        EXPECT_EQ(bar.value, s.after) << s.value;
    }
    EXPECT_EQ(host.events.size(), 3u);
    Control label(ControlKind::Label);
    EXPECT_FALSE(label.SetValue(5));  // only a progress has a value
}

TEST(ControlOps, TabPagesVisibilityTextAndTimers) {
    Control tab(ControlKind::TabLayout);
    tab.name = L"tab";
    RecordingHost host;
    tab.SetHost(&host);
    Control* p0 = Add(tab, ControlKind::VerticalLayout, L"p0");
    Control* p1 = Add(tab, ControlKind::VerticalLayout, L"p1");
    EXPECT_TRUE(tab.SelectItem(1));
    EXPECT_FALSE(p0->visible);
    EXPECT_TRUE(p1->visible);
    EXPECT_TRUE(tab.SelectItem(0, /*notify=*/false));
    EXPECT_FALSE(tab.SelectItem(2));
    // A notified switch gives a relayout, then a tabselect notification with the new index.
    // Switching without notify gives only the relayout. A refused index records nothing.
    EXPECT_EQ(host.events, (Events{L"relayout", L"notify tabselect tab 1", L"relayout"}));

    host.events.clear();
    p1->SetText(L"x");        // redraw only
    p1->autoCalcWidth = true;
    p1->SetText(L"wider");    // its width follows the text: lay out again
    p1->SetText(L"wider");    // unchanged
    p1->SetVisible(false);    // already hidden by the tab: nothing
    // Hiding a shown page asks for a relayout, while disabling it asks only for a redraw.
    p0->SetVisible(false);
    p0->SetEnabled(false);
    EXPECT_TRUE(p0->StartTimer(1989, 2000));
    p0->StopTimer(1989);
    p0->SetFocus();
    EXPECT_EQ(host.events, (Events{L"invalidate p1", L"relayout", L"relayout", L"invalidate p0",
                                   L"start p0 1989 2000", L"stop p0 1989", L"focus p0"}));
    // StartTimer returns the host's answer, and without a host it returns false.
    host.timersWork = false;
    EXPECT_FALSE(p0->StartTimer(1, 10));
    Control lone(ControlKind::Label);
    EXPECT_FALSE(lone.StartTimer(1, 10));  // no window: no timer
}

TEST(ControlOps, FindByNameAndListByClassBelowAContainer) {
    Control root(ControlKind::Container);
    root.name = L"root";
    Control* page = Add(root, ControlKind::VerticalLayout, L"page");
    Control* row = Add(*page, ControlKind::HorizontalLayout, L"row");
    Control* deep = Add(*row, ControlKind::Option, L"deep");
    Control* shallow = Add(*page, ControlKind::Option, L"shallow");
    Control* outside = Add(root, ControlKind::Option, L"outside");
    Add(root, ControlKind::Button, L"deep");  // the same name later in the tree
    // Find searches depth-first and includes the control itself, so the row's option is found
    // before the later button of the same name.
    EXPECT_EQ(root.Find(L"deep"), deep);      // the first in depth-first order
    EXPECT_EQ(page->Find(L"outside"), nullptr);
    EXPECT_EQ(page->Find(L"page"), page);
    EXPECT_EQ(root.Find(L"nothing"), nullptr);
    // Every option below the page, whatever its depth, in tree order; not those beside it.
    EXPECT_EQ(page->FindAllOfClass(L"OptionUI"), (std::vector<Control*>{deep, shallow}));
    // Counts deep, shallow and outside, but not the button. FindAllOfClass never includes the
    // control it is called on.
    EXPECT_EQ(root.FindAllOfClass(L"optionui").size(), 3u);  // class names in any case
    EXPECT_EQ(root.FindAllOfClass(L"ContainerUI"), std::vector<Control*>{});  // not itself
    EXPECT_TRUE(outside->IsClass(L"OptionUI"));
    EXPECT_FALSE(outside->IsClass(L"ButtonUI"));
    EXPECT_TRUE(row->IsClass(L"HorizontalLayoutUI"));
}

TEST(NotificationMap, ByTypeAndSenderFirstMatchWins) {
    Control install(ControlKind::Button), close(ControlKind::Button), page(ControlKind::VerticalLayout);
    install.name = L"BtnInstall";
    close.name = L"BtnClose";
    page.name = L"VertInstallView";
    std::vector<std::wstring> calls;
    NotificationMap map;
    // Matches go by type and sender name. The first registration that matches wins, so the later
    // "second" handler for the same pair never runs.
    map.On(L"click", L"BtnInstall", [&](const Notification&) { calls.push_back(L"install"); });
    map.On(L"click", L"BtnClose", [&](const Notification&) { calls.push_back(L"close"); });
    // An empty sender name here matches the page's timer.
    map.On(L"timer", L"", [&](const Notification& n) { calls.push_back(L"timer " + std::to_wstring(n.wParam)); });
    map.On(L"click", L"BtnInstall", [&](const Notification&) { calls.push_back(L"second"); });
    EXPECT_TRUE(map.Dispatch({L"click", &install, 0, 0}));
    EXPECT_TRUE(map.Dispatch({L"click", &close, 0, 0}));
    EXPECT_TRUE(map.Dispatch({L"timer", &page, 1989, 0}));
    // Dispatch returns false when nothing matches, whether the type or the sender name differs.
    EXPECT_FALSE(map.Dispatch({L"selectchanged", &install, 0, 0}));
    Control minbtn(ControlKind::Button);
    minbtn.name = L"minbtn";
    EXPECT_FALSE(map.Dispatch({L"click", &minbtn, 0, 0}));  // left to the default handling
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"install", L"close", L"timer 1989"}));
}

TEST(StateImage, EachStateWithItsFallbacks) {
    Control b(ControlKind::Button);
    b.images.normal = L"N";
    b.images.hot = L"H";
    b.images.disabled = L"D";
    EXPECT_EQ(StateImage(b), L"N");
    b.hot = true;
    EXPECT_EQ(StateImage(b), L"H");
    b.pushed = true;
    // Each state falls back to the next one that has an image. Being disabled takes the disabled
    // image even while hot and pushed.
    EXPECT_EQ(StateImage(b), L"H");  // no pushed image: the hot one
    b.images.pushed = L"P";
    EXPECT_EQ(StateImage(b), L"P");
    b.enabled = false;
    EXPECT_EQ(StateImage(b), L"D");

    Control o(ControlKind::Option);
    o.images.normal = L"N";
    o.images.hot = L"H";
    o.images.selected = L"S";
    o.images.selectedHot = L"SH";
    o.selected = true;
    EXPECT_EQ(StateImage(o), L"S");
    o.hot = true;
    EXPECT_EQ(StateImage(o), L"SH");
    o.pushed = true;
    // A selected option that is pushed falls back to its selected-hot image, and one that is not
    // selected falls back to the plain state images.
    EXPECT_EQ(StateImage(o), L"SH");  // no selected-pushed image
    o.selected = false;
    EXPECT_EQ(StateImage(o), L"H");

    Control e(ControlKind::RichEdit);
    e.images.normal = L"N";
    e.images.hot = L"F";  // one frame for hot, pushed and focused
    e.focused = true;
    EXPECT_EQ(StateImage(e), L"F");
}

}  // namespace
}  // namespace ravlo::ui
