/*
 * Keeps a single-line text with a caret and an anchor, both UTF-16 indices, whose span is the
 * selection. Every change goes through ReplaceSelection, which enforces the read-only flag and the
 * character limit. Backspace and Delete first extend the selection by one character and then
 * replace it with nothing. Caret moves end in MoveTo, which clamps the position and never leaves
 * the caret between the halves of a surrogate pair. Two free helpers serve the drawing side: the
 * scroll offset that keeps the caret visible, and mapping a click x to a character boundary.
 */
#include "ui/edit_model.h"

#include <algorithm>
#include <cstdlib>

namespace ravlo::ui {
namespace {

// UTF-16 surrogate pairs are one character for the caret.
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Keeps characters from space upward except DEL, so tabs and line breaks in pasted text disappear
// rather than becoming spaces.
std::wstring OneLine(std::wstring_view typed) {
    std::wstring out;
    for (wchar_t c : typed) {
        if (c >= 0x20 && c != 0x7F) out.push_back(c);
    }
    return out;
}

}  // namespace

EditModel::EditModel(std::wstring text, size_t maxChars, bool readOnly) : maxChars_(maxChars), readOnly_(readOnly) {
    SetText(std::move(text));
}

void EditModel::SetText(std::wstring text) {
    if (text.size() > maxChars_) text.resize(maxChars_);
    // A high surrogate at the end means the limit cut a pair; the lone half is dropped.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();  // a pair cut in half
    text_ = std::move(text);
    caret_ = anchor_ = text_.size();
}

std::wstring EditModel::SelectedText() const { return text_.substr(SelectionStart(), SelectionEnd() - SelectionStart()); }

bool EditModel::ReplaceSelection(std::wstring_view with) {
    if (readOnly_) return false;
    const size_t start = SelectionStart(), end = SelectionEnd();
    std::wstring insert(with);
    // The room left is the limit minus the text kept outside the selection. With a limit of 10, 8
    // characters and 2 selected, that is 4. It stays non-negative because text_ never exceeds
    // maxChars_.
    const size_t room = maxChars_ - (text_.size() - (end - start));
    if (insert.size() > room) {
        insert.resize(room);
        if (!insert.empty() && insert.back() >= 0xD800 && insert.back() <= 0xDBFF) insert.pop_back();
    }
    // Nothing to insert and nothing selected, as when the text is full, counts as no change.
    if (insert.empty() && start == end) return false;
    text_.replace(start, end - start, insert);
    caret_ = anchor_ = start + insert.size();
    return true;
}

bool EditModel::Insert(std::wstring_view typed) {
    std::wstring line = OneLine(typed);
    if (line.empty()) return false;
    return ReplaceSelection(line);
}

bool EditModel::Backspace() {
    if (readOnly_) return false;
    if (!HasSelection()) {
        if (caret_ == 0) return false;
        // Extending left selects the previous character, both halves of a pair included, so the
        // replace below deletes it whole.
        MoveLeft(true);
    }
    return ReplaceSelection(L"");
}

bool EditModel::Delete() {
    if (readOnly_) return false;
    if (!HasSelection()) {
        if (caret_ == text_.size()) return false;
        MoveRight(true);
    }
    return ReplaceSelection(L"");
}

bool EditModel::Cut(std::wstring& cut) {
    cut = SelectedText();
    if (readOnly_ || cut.empty()) return false;
    return ReplaceSelection(L"");
}

void EditModel::MoveTo(size_t position, bool extend) {
    position = std::min(position, text_.size());
    // A low surrogate at the position means the middle of a pair; the caret steps back to the
    // pair's start.
    if (position > 0 && position < text_.size() && IsLowSurrogate(text_[position])) --position;
    caret_ = position;
    if (!extend) anchor_ = caret_;
}

void EditModel::MoveLeft(bool extend) {
    if (!extend && HasSelection()) {
        MoveTo(SelectionStart(), false);
        return;
    }
    size_t p = caret_;
    if (p > 0) --p;
    if (p > 0 && IsLowSurrogate(text_[p])) --p;
    MoveTo(p, extend);
}

void EditModel::MoveRight(bool extend) {
    if (!extend && HasSelection()) {
        MoveTo(SelectionEnd(), false);
        return;
    }
    size_t p = caret_;
    if (p < text_.size()) ++p;
    if (p < text_.size() && IsLowSurrogate(text_[p])) ++p;
    MoveTo(p, extend);
}

void EditModel::Home(bool extend) { MoveTo(0, extend); }
void EditModel::End(bool extend) { MoveTo(text_.size(), extend); }

void EditModel::SelectAll() {
    anchor_ = 0;
    caret_ = text_.size();
}

// Example: width 100, caretX 150, scroll 0 gives 51, so the caret column lies at the last visible
// pixel.
int ScrollToShowCaret(int caretX, int scroll, int width, int textWidth) {
    if (width <= 0) return 0;
    // One pixel beyond the caret stays visible so the caret itself shows at the right edge.
    if (caretX - scroll > width - 1) scroll = caretX - width + 1;
    if (caretX < scroll) scroll = caretX;
    // The extra pixel gives the caret room when it sits after the last character.
    int most = std::max(0, textWidth - width + 1);
    return std::clamp(scroll, 0, most);
}

size_t NearestBoundary(const std::vector<int>& edges, int x) {
    size_t best = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        // Strict less-than keeps the earlier boundary on a tie.
        if (std::abs(edges[i] - x) < std::abs(edges[best] - x)) best = i;
    }
    return best;
}

}  // namespace ravlo::ui
