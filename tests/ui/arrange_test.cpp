// Layout arithmetic: containers with fixed, floating, padded and hidden children, at several scales.
#include "ui/arrange.h"

#include <gtest/gtest.h>

namespace ravlo::ui {
namespace {

// Settings that AddChild copies onto a new child. Brace lists fill them in order, so {0, 38, {0,
// 125, 0, 0}} sets only the height and the padding, and {40, 0, {}, false, {}, false} hides the
// child. In the expected rects, a width or height of zero is one that the layout stretches to
// fill.
struct ChildSize {
    int width = 0, height = 0;
    Padding padding{};
    bool floating = false;
    Rect pos{};
    bool visible = true;
};

// Builds a control of the given kind, copies every ChildSize field onto it, and hands ownership to
// the parent. The returned pointer is whatever the parent's Add returns, so callers can keep
// adding below it.
Control* AddChild(Control& parent, ControlKind kind, const wchar_t* name, ChildSize s = {}) {
    auto c = std::make_unique<Control>(kind);
    c->name = name;
    c->width = s.width;
    c->height = s.height;
    c->padding = s.padding;
    c->floating = s.floating;
    c->pos = s.pos;
    c->visible = s.visible;
    return parent.Add(std::move(c));
}

// A missing name records a failure, using the name's length as the message, and yields {-1, -1,
// -1, -1}. That rect matches no expectation, so the test fails rather than reading through a null
// pointer.
Rect RectOf(Control& root, const wchar_t* name) {
    Control* c = root.Find(name);
    EXPECT_NE(c, nullptr) << std::wstring(name).size();
    return c ? c->rect : Rect{-1, -1, -1, -1};
}

// The first page of an installer: a vertical layout of rows, each a horizontal layout centring a
// fixed control between spacers, plus a floating caption bar.
std::unique_ptr<Control> FirstPage() {
    auto root = std::make_unique<Control>(ControlKind::Container);
    Control* page = AddChild(*root, ControlKind::VerticalLayout, L"page");
    // Padding is read as left, top, right, bottom. At 100% this row spans 125..163. At 150% the
    // 125 becomes 187.5, which rounds to 188, and the 38 becomes 57, giving 188..245.
    Control* row1 = AddChild(*page, ControlKind::HorizontalLayout, L"row1", {0, 38, {0, 125, 0, 0}});
    AddChild(*row1, ControlKind::Container, L"s1");
    // The two spacers split what the fixed width leaves. At 100% that is 600 - 216 = 384, or 192
    // each. At 125% the button is 270 wide and each spacer gets (750 - 270) / 2 = 240.
    AddChild(*row1, ControlKind::Button, L"install", {216, 0});
    AddChild(*row1, ControlKind::Container, L"s2");
    Control* row2 = AddChild(*page, ControlKind::HorizontalLayout, L"row2", {0, 16, {0, 17, 0, 0}});
    // The left padding shifts the option and is scaled with it. At 150% it starts at 15 and ends
    // at 15 + 150 = 165.
    AddChild(*row2, ControlKind::Option, L"check", {100, 0, {10, 0, 0, 0}});
    AddChild(*row2, ControlKind::Container, L"fill");
    // Gets whatever height remains after the two padded rows, 196..460 at 100%.
    AddChild(*page, ControlKind::Container, L"rest");
    // The floating bar is placed at its own pos, scaled and offset by the area's origin, and takes
    // no room in the root's flow. At 125% its top is 12.5, rounded to 13, and its bottom is 42.5,
    // rounded to 43.
    Control* bar = AddChild(*root, ControlKind::HorizontalLayout, L"bar", {0, 0, {}, true, {0, 10, 600, 34}});
    AddChild(*bar, ControlKind::Container, L"gap");
    AddChild(*bar, ControlKind::Button, L"min", {24, 24});
    // The spacer takes 600 - 24 - 24 - 2 - 10 = 540, so min spans 540..564 and close spans
    // 566..590. At 125% close is 30 wide with a right padding of 12.5, rounded to 13, so it spans
    // 707..737.
    AddChild(*bar, ControlKind::Button, L"close", {24, 24, {2, 0, 10, 0}});
    return root;
}

TEST(Arrange, RowsSpacersAndAFloatingBarAtEachScale) {
    struct Expect {
        const wchar_t* name;
        Rect rect;
    };
    struct Case {
        int scale;
        Rect area;
        std::vector<Expect> rects;
    } cases[] = {
        {100, {0, 0, 600, 460},
         {{L"page", {0, 0, 600, 460}},  {L"row1", {0, 125, 600, 163}}, {L"s1", {0, 125, 192, 163}},
          {L"install", {192, 125, 408, 163}}, {L"s2", {408, 125, 600, 163}}, {L"row2", {0, 180, 600, 196}},
          {L"check", {10, 180, 110, 196}},   {L"fill", {110, 180, 600, 196}}, {L"rest", {0, 196, 600, 460}},
          {L"bar", {0, 10, 600, 34}},        {L"gap", {0, 10, 540, 34}},     {L"min", {540, 10, 564, 34}},
          {L"close", {566, 10, 590, 34}}}},
        {150, {0, 0, 900, 690},
         {{L"row1", {0, 188, 900, 245}},    {L"s1", {0, 188, 288, 245}},    {L"install", {288, 188, 612, 245}},
          {L"row2", {0, 271, 900, 295}},    {L"check", {15, 271, 165, 295}}, {L"rest", {0, 295, 900, 690}},
          {L"bar", {0, 15, 900, 51}},       {L"min", {810, 15, 846, 51}},   {L"close", {849, 15, 885, 51}}}},
        {125, {0, 0, 750, 575},
         {{L"row1", {0, 156, 750, 204}},    {L"install", {240, 156, 510, 204}}, {L"row2", {0, 225, 750, 245}},
          {L"bar", {0, 13, 750, 43}},       {L"close", {707, 13, 737, 43}}}},
        // An area not at the origin: everything moves with it, floating children included.
        {100, {100, 50, 700, 510},
         {{L"install", {292, 175, 508, 213}}, {L"bar", {100, 60, 700, 84}}}},
    };
    for (const Case& c : cases) {
        auto root = FirstPage();
        // The area is already in scaled pixels. Only the controls' own sizes, paddings and
        // positions are multiplied by the scale.
        Arrange(*root, c.area, c.scale);
        EXPECT_EQ(root->rect, c.area);
        for (const Expect& e : c.rects) {
            Rect r = RectOf(*root, e.name);
            EXPECT_EQ(r, e.rect) << "scale " << c.scale << " control " << std::wstring(e.name).size()
                                 << " got " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
    }
}

TEST(Arrange, InsetAndChildPaddingAndTheRemainderGoesToTheLastShare) {
    Control v(ControlKind::VerticalLayout);
    v.inset = {5, 6, 7, 8};
    v.childPadding = 4;
    AddChild(v, ControlKind::Label, L"a");
    // Fixed in both directions, so it keeps its width of 50 from the inner left edge. The auto
    // children stretch across the inner width instead.
    AddChild(v, ControlKind::Label, L"b", {50, 20});
    AddChild(v, ControlKind::Label, L"c");
    AddChild(v, ControlKind::Label, L"d");
    // Each gap follows a child except the last: a 6..24, b 28..48, c 52..70, d 74..93.
    Arrange(v, {0, 0, 100, 101}, 100);
    // Inner 5..93 x 6..93 (87 high); used 20 + 3*4 gaps = 32; 55 shared by three: 18, 18, 19.
    EXPECT_EQ(RectOf(v, L"a"), (Rect{5, 6, 93, 24}));
    EXPECT_EQ(RectOf(v, L"b"), (Rect{5, 28, 55, 48}));
    EXPECT_EQ(RectOf(v, L"c"), (Rect{5, 52, 93, 70}));
    EXPECT_EQ(RectOf(v, L"d"), (Rect{5, 74, 93, 93}));
}

TEST(Arrange, HiddenChildrenTakeNoSpaceAndHaveEmptyRects) {
    Control h(ControlKind::HorizontalLayout);
    AddChild(h, ControlKind::Button, L"a", {30, 0});
    // The sixth field hides this layout. The rest then starts at 30, with no room kept for its
    // width of 40.
    Control* hidden = AddChild(h, ControlKind::HorizontalLayout, L"hidden", {40, 0, {}, false, {}, false});
    AddChild(*hidden, ControlKind::Button, L"inner", {10, 10});
    AddChild(h, ControlKind::Label, L"rest");
    Arrange(h, {0, 0, 200, 20}, 100);
    EXPECT_EQ(RectOf(h, L"a"), (Rect{0, 0, 30, 20}));
    EXPECT_EQ(RectOf(h, L"rest"), (Rect{30, 0, 200, 20}));
    EXPECT_TRUE(RectOf(h, L"hidden").Empty());
    // The inner button is still visible itself, yet it gets an empty rect, and IsShown reports
    // false because an ancestor is hidden.
    EXPECT_TRUE(RectOf(h, L"inner").Empty());
    EXPECT_FALSE(IsShown(*h.Find(L"inner")));
    EXPECT_TRUE(IsShown(*h.Find(L"a")));
}

TEST(Arrange, FixedSizesBeyondTheSpaceLeaveSharesEmptyNeverNegative) {
    Control v(ControlKind::VerticalLayout);
    AddChild(v, ControlKind::Label, L"big", {0, 80});
    AddChild(v, ControlKind::Label, L"auto");
    AddChild(v, ControlKind::Label, L"wide", {500, 10, {0, 0, 0, 0}});
    // The fixed sizes alone exceed the 50 pixels available. The auto child gets a zero-height rect
    // at 80 rather than a negative one. The fixed width of 500 is kept even though the area is 100
    // wide.
    Arrange(v, {0, 0, 100, 50}, 100);
    EXPECT_EQ(RectOf(v, L"big"), (Rect{0, 0, 100, 80}));
    EXPECT_EQ(RectOf(v, L"auto"), (Rect{0, 80, 100, 80}));
    EXPECT_EQ(RectOf(v, L"wide"), (Rect{0, 80, 500, 90}));
}

TEST(Arrange, ContainerChildrenFillMinusPaddingWithFixedSizesFromTheCorner) {
    Control c(ControlKind::Container);
    AddChild(c, ControlKind::Label, L"fill", {0, 0, {1, 2, 3, 4}});
    AddChild(c, ControlKind::Label, L"fixed", {24, 24, {10, 10, 0, 0}});
    // At 200% everything doubles. Fill spans 2..100-6 by 4..80-8. The fixed child starts at the
    // padding corner 20,20 and is 48 square.
    Arrange(c, {0, 0, 100, 80}, 200);
    EXPECT_EQ(RectOf(c, L"fill"), (Rect{2, 4, 94, 72}));
    EXPECT_EQ(RectOf(c, L"fixed"), (Rect{20, 20, 68, 68}));
}

TEST(Arrange, TabLayoutArrangesOnlyTheShownPage) {
    Control tab(ControlKind::TabLayout);
    Control* p0 = AddChild(tab, ControlKind::VerticalLayout, L"p0");
    AddChild(*p0, ControlKind::Button, L"b0", {10, 10});
    Control* p1 = AddChild(tab, ControlKind::VerticalLayout, L"p1");
    AddChild(*p1, ControlKind::Button, L"b1", {10, 10});
    // Out-of-range indexes are refused and leave the selection and the pages' visibility as they
    // were.
    ASSERT_TRUE(SelectPage(tab, 1));
    Arrange(tab, {0, 0, 60, 40}, 100);
    EXPECT_TRUE(RectOf(tab, L"p0").Empty());
    EXPECT_EQ(RectOf(tab, L"p1"), (Rect{0, 0, 60, 40}));
    EXPECT_EQ(RectOf(tab, L"b1"), (Rect{0, 0, 10, 10}));
    EXPECT_FALSE(SelectPage(tab, 2));
    EXPECT_FALSE(SelectPage(tab, -1));
    EXPECT_EQ(tab.selectedIndex, 1);
    EXPECT_TRUE(p1->visible);
    EXPECT_FALSE(p0->visible);
}

TEST(Arrange, AutoWidthFromTheTextWithItsPadding) {
    Control h(ControlKind::HorizontalLayout);
    Control* link = AddChild(h, ControlKind::Button, L"link");
    link->autoCalcWidth = true;
    link->textPadding = {4, 0, 6, 0};
    AddChild(h, ControlKind::Label, L"rest");
    // The measure callback gives 4 * 10 = 40 for "link" and is used unscaled, while the text
    // padding scales at 150%: 4 becomes 6 and 6 becomes 9.
    Arrange(h, {0, 0, 300, 16}, 150, [](const Control& c) { return static_cast<int>(c.name.size()) * 10; });
    EXPECT_EQ(RectOf(h, L"link"), (Rect{0, 0, 55, 16}));  // 40 of text + 6 + 9 of padding
    EXPECT_EQ(RectOf(h, L"rest"), (Rect{55, 0, 300, 16}));
}

}  // namespace
}  // namespace ravlo::ui
