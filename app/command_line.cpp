/*
 * Parses the installer's command line into a name-to-value map that GetValue and Has look up;
 * Parse must run before them.
 */
#include "app/command_line.h"

namespace {

bool IsTrimmed(wchar_t c) { return c == L' ' || c <= 29; }

std::wstring TrimValue(const std::wstring& value) {
    size_t begin = 0, end = value.size();
    while (begin < end && IsTrimmed(value[begin])) ++begin;
    while (end > begin && IsTrimmed(value[end - 1])) --end;
    std::wstring trimmed = value.substr(begin, end - begin);
    if (trimmed.size() > 1 && trimmed.front() == L'"' && trimmed.back() == L'"')
        trimmed = trimmed.substr(1, trimmed.size() - 2);
    return trimmed;
}

}  // namespace

void CCommandLine::Parse(const std::wstring& commandLine) {
    size_t pos = 0;
    // Example: "setup.exe /InstallListenWnd 1234 " yields "setup.exe" with an empty value and
    // "InstallListenWnd" with "1234"; the <= takes the segment after the last slash, and adjacent
    // or trailing slashes give empty tokens that are skipped.
    while (pos <= commandLine.size()) {
        size_t slash = commandLine.find(L'/', pos);
        if (slash == std::wstring::npos) slash = commandLine.size();
        const std::wstring token = commandLine.substr(pos, slash - pos);
        pos = slash + 1;
        if (token.empty()) continue;
        const size_t blank = token.find(L' ');
        const std::wstring name = token.substr(0, blank);
        const std::wstring value = blank == std::wstring::npos ? std::wstring() : token.substr(blank);
        options_[name] = TrimValue(value);
    }
}

bool CCommandLine::GetValue(const std::wstring& name, std::wstring& value) const {
    // Cleared first, so a missing name leaves the value empty.
    value.clear();
    const auto found = options_.find(name);
    if (found == options_.end()) return false;
    value = found->second;
    return true;
}
