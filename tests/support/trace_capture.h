// Captures debug-trace lines and answers message boxes inside a test process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ravlo::test {

// While alive, every trace line is recorded instead of going to the debugger.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<std::wstring> Lines() const;
    // True when some line contains `text`.
    bool Contains(const std::wstring& text) const;
    void Clear();
};

struct ShownBox {
    std::wstring text;
    std::wstring caption;
    UINT type;
};

// While alive, message boxes are recorded and answered with the queued answers in order
// (IDOK once the queue is empty).
class MessageBoxCapture {
public:
    explicit MessageBoxCapture(std::vector<int> answers = {});
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    std::vector<ShownBox> Boxes() const;
};

}  // namespace ravlo::test
