// A fresh folder under the temporary folder, removed with its contents when the test ends.
#pragma once

#include <string>

namespace ravlo::test {

class ScratchDir {
public:
    explicit ScratchDir(const std::wstring& hint = L"t");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }

private:
    std::wstring path_;
};

// File helpers for fixtures.
void WriteFileText(const std::wstring& path, const std::string& bytes);
std::string ReadFileText(const std::wstring& path);
bool Exists(const std::wstring& path);
// A file lying in the test program's own folder (test installers, helper programs).
std::wstring BesideTestProgram(const std::wstring& name);
void MakeDirs(const std::wstring& path);

}  // namespace ravlo::test
