// The installer's own command-line options: "/Name value" pairs.
#pragma once

#include <map>
#include <string>

class CCommandLine {
public:
    // Splits at every '/': a token's name runs to its first blank, the rest (trimmed of blanks and
    // control characters, one pair of enclosing quotes removed) is its value. A later option of
    // the same name replaces the earlier value.
    void Parse(const std::wstring& commandLine);
    bool GetValue(const std::wstring& name, std::wstring& value) const;
    bool Has(const std::wstring& name) const { return options_.count(name) != 0; }
    const std::map<std::wstring, std::wstring>& Options() const { return options_; }

private:
    std::map<std::wstring, std::wstring> options_;
};
