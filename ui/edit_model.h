// The text of a single-line edit with its caret and selection, and the edits a user makes to it:
// typing, deleting, moving, selecting. No drawing and no platform: the window maps keys to these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravlo::ui {

class EditModel {
public:
    EditModel() = default;
    EditModel(std::wstring text, size_t maxChars, bool readOnly);

    const std::wstring& Text() const { return text_; }
    // Replaces the whole text (cut to the limit), caret at its end, nothing selected.
    void SetText(std::wstring text);
    size_t Caret() const { return caret_; }
    size_t Anchor() const { return anchor_; }
    size_t SelectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    size_t SelectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    bool HasSelection() const { return caret_ != anchor_; }
    std::wstring SelectedText() const;

    // Each returns true when the text changed. Line breaks and other control characters typed or
    // pasted are dropped (one line); what exceeds the limit is cut; a read-only edit never changes.
    bool Insert(std::wstring_view typed);
    bool Backspace();
    bool Delete();
    bool Cut(std::wstring& cut);

    // Caret moves; `extend` keeps the anchor (Shift held), else the selection collapses.
    void MoveLeft(bool extend);
    void MoveRight(bool extend);
    void Home(bool extend);
    void End(bool extend);
    void MoveTo(size_t position, bool extend);
    void SelectAll();

private:
    bool ReplaceSelection(std::wstring_view with);

    std::wstring text_;
    size_t caret_ = 0;
    size_t anchor_ = 0;
    size_t maxChars_ = 260;
    bool readOnly_ = false;
};

// The scroll offset (pixels) that keeps the caret inside a box `width` wide, changed as little as
// possible from `scroll`; never beyond what the text needs (`textWidth`), never negative.
int ScrollToShowCaret(int caretX, int scroll, int width, int textWidth);

// The character boundary nearest to `x` given the x of every boundary (`edges`, edges[0] == 0).
size_t NearestBoundary(const std::vector<int>& edges, int x);

}  // namespace ravlo::ui
