/*
 * Converts Uninstall.exe's command line to UninstallOptions and builds the temporary copy's
 * command line. HandoffArguments writes the three internal options and the user's choices under
 * the same names that ParseUninstallOptions reads back in the copy. The copy accepts the hand-off
 * only when all three internal options are present and valid.
 */
#include "app/uninstall/uninstall_options.h"

#include <cwchar>
#include <cwctype>

#include "app/command_line.h"

namespace {

constexpr wchar_t kFromOption[] = L"RavloUninstallFrom";
constexpr wchar_t kResultOption[] = L"RavloUninstallResult";
constexpr wchar_t kParentOption[] = L"RavloUninstallParent";

// Compares names without regard to case and returns the value of the first matching entry, in the
// order Options() yields them.
const std::wstring* Find(const CCommandLine& commandLine, const wchar_t* name) {
    for (const auto& [key, value] : commandLine.Options())
        if (_wcsicmp(key.c_str(), name) == 0) return &value;
    return nullptr;
}

// A handle value written by HandoffArguments: decimal digits only, never 0.
HANDLE HandleValue(const std::wstring* text) {
    // Ten digits cover every 32-bit value (4294967295 has ten), so the sum stays far inside
    // unsigned long long.
    if (text == nullptr || text->empty() || text->size() > 10) return nullptr;
    unsigned long long value = 0;
    for (wchar_t c : *text) {
        if (!std::iswdigit(c)) return nullptr;
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    // Zero is refused because it would read as no handle. For example, "4294967296" passes the
    // length check but exceeds 32 bits and is rejected here.
    if (value == 0 || value > 0xFFFFFFFFull) return nullptr;
    return reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(value));
}

std::wstring Quoted(const std::wstring& value) { return L"\"" + value + L"\""; }

}  // namespace

UninstallOptions ParseUninstallOptions(const std::wstring& text) {
    CCommandLine commandLine;
    commandLine.Parse(text);
    UninstallOptions options;
    options.silent = Find(commandLine, L"S") != nullptr;
    options.clearUserData = Find(commandLine, L"ClearUserData") != nullptr;
    // An empty /ReasonID leaves reasonIds unset, so Given() ignores it. /Contact and /Suggest are
    // copied even when empty.
    if (const std::wstring* reasons = Find(commandLine, L"ReasonID"); reasons != nullptr && !reasons->empty())
        options.feedback.reasonIds = *reasons;
    if (const std::wstring* contact = Find(commandLine, L"Contact")) options.feedback.contact = *contact;
    if (const std::wstring* suggestion = Find(commandLine, L"Suggest")) options.feedback.suggestion = *suggestion;

    // All three or nothing: a partial hand-off is not a copy of ours, and is then run as an
    // ordinary start from its own folder.
    const std::wstring* from = Find(commandLine, kFromOption);
    const HANDLE result = HandleValue(Find(commandLine, kResultOption));
    const HANDLE parent = HandleValue(Find(commandLine, kParentOption));
    if (from != nullptr && !from->empty() && result != nullptr && parent != nullptr)
        options.handoff = UninstallHandoff{*from, result, parent};
    return options;
}

std::wstring HandoffArguments(const std::wstring& installFolder, HANDLE result, HANDLE parent, bool silent,
                              bool clearUserData, const UninstallFeedback& feedback) {
    // Handles travel as decimal numbers; for example, 0x1A4 is written as "420".
    std::wstring arguments = L"/" + std::wstring(kFromOption) + L" " + Quoted(installFolder);
    arguments += L" /" + std::wstring(kResultOption) + L" " + std::to_wstring(reinterpret_cast<UINT_PTR>(result));
    arguments += L" /" + std::wstring(kParentOption) + L" " + std::to_wstring(reinterpret_cast<UINT_PTR>(parent));
    if (silent) arguments += L" /S";
    if (clearUserData) arguments += L" /ClearUserData";
    if (feedback.reasonIds) arguments += L" /ReasonID " + Quoted(*feedback.reasonIds);
    if (!feedback.contact.empty()) arguments += L" /Contact " + Quoted(feedback.contact);
    if (!feedback.suggestion.empty()) arguments += L" /Suggest " + Quoted(feedback.suggestion);
    return arguments;
}
