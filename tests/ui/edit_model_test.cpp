// The single-line edit's text, caret and selection under the edits a user makes.
#include "ui/edit_model.h"

#include <gtest/gtest.h>

#include <functional>

namespace ravlo::ui {
namespace {

// A script of edits and the text, caret and anchor after it, from "abc" (caret at its end).
TEST(EditModel, Table) {
    struct Case {
        const char* name;
        std::function<void(EditModel&)> edits;
        std::wstring text;
        size_t caret, anchor;
    } cases[] = {
        {"type at the end", [](EditModel& m) { m.Insert(L"de"); }, L"abcde", 5, 5},
        {"type in the middle", [](EditModel& m) { m.MoveLeft(false); m.Insert(L"X"); }, L"abXc", 3, 3},
        {"line breaks and controls dropped", [](EditModel& m) { m.Insert(L"1\r\n2\t3\x7F"); }, L"abc123", 6, 6},
        {"backspace", [](EditModel& m) { m.Backspace(); }, L"ab", 2, 2},
        {"backspace at the start", [](EditModel& m) { m.Home(false); m.Backspace(); }, L"abc", 0, 0},
        {"delete", [](EditModel& m) { m.Home(false); m.Delete(); }, L"bc", 0, 0},
        {"delete at the end", [](EditModel& m) { m.Delete(); }, L"abc", 3, 3},
        {"shift+left selects", [](EditModel& m) { m.MoveLeft(true); m.MoveLeft(true); }, L"abc", 1, 3},
        {"typing replaces the selection", [](EditModel& m) { m.MoveLeft(true); m.MoveLeft(true); m.Insert(L"Z"); },
         L"aZ", 2, 2},
        {"backspace deletes the selection", [](EditModel& m) { m.SelectAll(); m.Backspace(); }, L"", 0, 0},
        {"left collapses a selection to its start", [](EditModel& m) { m.SelectAll(); m.MoveLeft(false); }, L"abc", 0, 0},
        {"right collapses to its end", [](EditModel& m) { m.Home(false); m.End(true); m.MoveRight(false); }, L"abc", 3, 3},
        {"shift+home", [](EditModel& m) { m.MoveLeft(false); m.Home(true); }, L"abc", 0, 2},
        {"move beyond the end", [](EditModel& m) { m.MoveTo(99, false); }, L"abc", 3, 3},
        {"surrogate pair is one character",
         [](EditModel& m) { m.Insert(L"\xD83D\xDE00"); m.MoveLeft(false); }, L"abc\xD83D\xDE00", 3, 3},
        {"backspace removes a whole pair", [](EditModel& m) { m.Insert(L"\xD83D\xDE00"); m.Backspace(); }, L"abc", 3, 3},
        {"caret never inside a pair", [](EditModel& m) { m.Insert(L"\xD83D\xDE00"); m.MoveTo(4, false); }, L"abc\xD83D\xDE00", 3, 3},
    };
    for (const Case& c : cases) {
        EditModel m(L"abc", 10, false);
        c.edits(m);
        EXPECT_EQ(m.Text(), c.text) << c.name;
        EXPECT_EQ(m.Caret(), c.caret) << c.name;
        EXPECT_EQ(m.Anchor(), c.anchor) << c.name;
    }
}

TEST(EditModel, LimitReadOnlyAndCut) {
    EditModel m(L"abcdefghijklmnop", 10, false);
    EXPECT_EQ(m.Text(), L"abcdefghij");  // cut to the limit
    EXPECT_FALSE(m.Insert(L"x"));
    m.MoveLeft(true);
    EXPECT_TRUE(m.Insert(L"XYZ"));  // replaces one: room for one
    EXPECT_EQ(m.Text(), L"abcdefghiX");
    EditModel pair(L"", 4, false);
    EXPECT_TRUE(pair.Insert(L"abc\xD83D\xDE00"));
    EXPECT_EQ(pair.Text(), L"abc");  // half a pair is never kept

    EditModel ro(L"abc", 10, true);
    ro.SelectAll();
    std::wstring cut;
    EXPECT_FALSE(ro.Insert(L"x"));
    EXPECT_FALSE(ro.Backspace());
    EXPECT_FALSE(ro.Delete());
    EXPECT_FALSE(ro.Cut(cut));
    EXPECT_EQ(cut, L"abc");  // copying from a read-only edit still works
    EXPECT_EQ(ro.Text(), L"abc");

    EditModel c(L"hello world", 20, false);
    c.MoveTo(5, false);
    c.End(true);
    EXPECT_TRUE(c.Cut(cut));
    EXPECT_EQ(cut, L" world");
    EXPECT_EQ(c.Text(), L"hello");
    EXPECT_FALSE(c.Cut(cut));  // nothing selected
}

TEST(ScrollToShowCaret, Table) {
    struct Case {
        int caretX, scroll, width, textWidth, out;
    } cases[] = {
        {10, 0, 100, 50, 0},      // short text: no scroll
        {150, 0, 100, 300, 51},   // caret beyond the right edge: scrolled just enough
        {120, 51, 100, 300, 51},  // still inside: unchanged
        {30, 51, 100, 300, 30},   // caret left of the view: scrolled back to it
        {300, 0, 100, 300, 201},  // at the end
        {0, 201, 100, 300, 0},    // home
        {50, 80, 100, 60, 0},     // text now shorter than the box: no scroll left over
        {10, 5, 0, 300, 0},       // no room at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScrollToShowCaret(c.caretX, c.scroll, c.width, c.textWidth), c.out)
            << c.caretX << " " << c.scroll << " " << c.width << " " << c.textWidth;
    }
}

TEST(NearestBoundary, Table) {
    std::vector<int> edges{0, 7, 14, 30};
    struct Case {
        int x;
        size_t out;
    } cases[] = {{-5, 0}, {0, 0}, {3, 0}, {4, 1}, {10, 1}, {11, 2}, {21, 2}, {23, 3}, {500, 3}};
    for (const Case& c : cases) EXPECT_EQ(NearestBoundary(edges, c.x), c.out) << c.x;
}

}  // namespace
}  // namespace ravlo::ui
