/*
 * Redirects the program's trace sink and message-box handler to functions that record into
 * process-wide vectors guarded by one mutex, so a test can read what the code under test traced or
 * showed. TraceCapture clears the lines and installs RecordLine. MessageBoxCapture clears the
 * boxes, queues the answers and installs RecordBox. Each destructor installs nullptr again. The
 * state is global, so only one capture of each kind should be alive at a time.
 */
#include "tests/support/trace_capture.h"

#include <deque>
#include <mutex>

#include "common/message_box.h"
#include "log/trace.h"

namespace ravlo::test {
namespace {

std::mutex g_lock;
std::vector<std::wstring> g_lines;
std::vector<ShownBox> g_boxes;
std::deque<int> g_answers;

void RecordLine(const wchar_t* line) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.emplace_back(line);
}

int RecordBox(HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
    std::lock_guard<std::mutex> lock(g_lock);
    // A null text or caption is stored as an empty string.
    g_boxes.push_back({text ? text : L"", caption ? caption : L"", type});
    // An empty queue answers IDOK, whatever buttons the box type offers.
    if (g_answers.empty()) return IDOK;
    const int answer = g_answers.front();
    g_answers.pop_front();
    return answer;
}

}  // namespace

TraceCapture::TraceCapture() {
    // Clearing before installing the sink means lines left by an earlier capture are not reported.
    Clear();
    SetTraceSink(&RecordLine);
}
TraceCapture::~TraceCapture() { SetTraceSink(nullptr); }

std::vector<std::wstring> TraceCapture::Lines() const {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lines;
}

bool TraceCapture::Contains(const std::wstring& text) const {
    for (const std::wstring& line : Lines()) {
        if (line.find(text) != std::wstring::npos) return true;
    }
    return false;
}

void TraceCapture::Clear() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.clear();
}

MessageBoxCapture::MessageBoxCapture(std::vector<int> answers) {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_boxes.clear();
        // Boxes left from an earlier capture are dropped, and the new answers replace any queued
        // ones.
        g_answers.assign(answers.begin(), answers.end());
    }
    SetMessageBoxHandler(&RecordBox);
}
MessageBoxCapture::~MessageBoxCapture() { SetMessageBoxHandler(nullptr); }

std::vector<ShownBox> MessageBoxCapture::Boxes() const {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_boxes;
}

}  // namespace ravlo::test
