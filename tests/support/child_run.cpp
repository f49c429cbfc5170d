/*
 * Records what a child run of this test program shows and lets the parent read it back. After
 * RecordIntoFolder sets the shared folder and installs the handlers, each message box and trace
 * line is appended as a UTF-8 record ending in kRecordEnd. RecordedBoxes and RecordedTraces split
 * those files back into records. RunThisProgram sets variables with ScopedEnvironment just before
 * CreateProcessW, which passes no environment block, so the child inherits them; they are restored
 * when the call returns.
 */
#include "tests/support/child_run.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/message_box.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "log/trace.h"
#include "tests/support/scratch_dir.h"

namespace ravlo::test {
namespace {

// Records end in kRecordEnd; the fields of a box are separated by kFieldEnd.
constexpr char kRecordEnd = '\x1E';
constexpr char kFieldEnd = '\x1F';

std::wstring g_recordFolder;

void Append(const wchar_t* file, const std::string& record) {
    const std::wstring path = g_recordFolder + L"\\" + file;
    // OPEN_ALWAYS creates the file for the first record; if the open fails, the record is dropped
    // without notice.
    const unique_hfile out(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return;
    DWORD written = 0;
    WriteFile(out.get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
}

// The box is never shown: every call is answered IDOK, and a null caption or text is recorded as
// empty.
int RecordBox(HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
    Append(L"boxes.txt", WideToUtf8(caption ? caption : L"") + kFieldEnd + WideToUtf8(text ? text : L"") + kFieldEnd +
                             std::to_string(type) + kRecordEnd);
    return IDOK;
}

void RecordTrace(const wchar_t* line) { Append(L"traces.txt", WideToUtf8(line) + kRecordEnd); }

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // For "a\x1E\x1Eb\x1E" this yields "a", "" and "b": empty records in the middle are kept, but
    // a trailing separator adds no empty part.
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) parts.push_back(text.substr(start));  // an unterminated last record
    return parts;
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    // A value of 32768 units or more makes GetEnvironmentVariableW return the needed size, which
    // is not used. That case, an unset variable and an empty value all leave hadOld_ false, so the
    // destructor removes the variable.
    hadOld_ = length > 0 && length < 32768;
    if (hadOld_) old_.assign(buffer, length);
    SetEnvironmentVariableW(name, value);
}

ScopedEnvironment::~ScopedEnvironment() { SetEnvironmentVariableW(name_.c_str(), hadOld_ ? old_.c_str() : nullptr); }

DWORD RunThisProgram(const std::wstring& filter, const std::wstring& arguments, const Environment& environment) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring commandLine =
        L"\"" + std::wstring(exe) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + filter + L" " + arguments;
    // Held through unique_ptr because ScopedEnvironment cannot be copied. The variables stay set
    // until this function returns, which covers CreateProcessW.
    std::vector<std::unique_ptr<ScopedEnvironment>> scoped;
    for (const auto& [name, value] : environment)
        scoped.push_back(std::make_unique<ScopedEnvironment>(name.c_str(), value.c_str()));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return 0xFFFFFFFF;
    }
    const unique_handle thread(process.hThread);
    const unique_handle child(process.hProcess);
    // Stays 0xFFFFFFFF unless the child ends within 60 seconds. A start failure returns the same
    // value.
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(child.get(), 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(child.get(), &code);
    } else {
        ADD_FAILURE() << "the child run did not end";
        TerminateProcess(child.get(), 0xDEAD);
    }
    return code;
}

void RecordIntoFolder(const std::wstring& folder) {
    g_recordFolder = folder;
    SetMessageBoxHandler(&RecordBox);
    SetTraceSink(&RecordTrace);
}

std::vector<ShownBox> RecordedBoxes(const std::wstring& folder) {
    std::vector<ShownBox> boxes;
    for (const std::string& record : Split(ReadFileText(folder + L"\\boxes.txt"), kRecordEnd)) {
        const std::vector<std::string> fields = Split(record, kFieldEnd);
        ShownBox box{};
        if (fields.size() > 0) box.caption = Utf8ToWide(fields[0].data(), fields[0].size());
        if (fields.size() > 1) box.text = Utf8ToWide(fields[1].data(), fields[1].size());
        // std::stoul throws if the third field is not a number.
        if (fields.size() > 2) box.type = static_cast<UINT>(std::stoul(fields[2]));
        boxes.push_back(box);
    }
    return boxes;
}

std::vector<std::wstring> RecordedTraces(const std::wstring& folder) {
    std::vector<std::wstring> lines;
    for (const std::string& record : Split(ReadFileText(folder + L"\\traces.txt"), kRecordEnd))
        lines.push_back(Utf8ToWide(record.data(), record.size()));
    return lines;
}

std::wstring EnvironmentText(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    // The same 32768-unit limit applies here. A value longer than that reads as empty, like an
    // unset variable.
    return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace ravlo::test
