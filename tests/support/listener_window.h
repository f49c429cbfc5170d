// A hidden window on its own thread that records the messages other processes send it, for
// programs that are told a window handle on their command line and report to it.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ravlo::test {

struct ReceivedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class ListenerWindow {
public:
    // Records the messages in [first, last]; every other message gets the default handling.
    explicit ListenerWindow(UINT first = WM_USER, UINT last = WM_USER + 4000);
    ~ListenerWindow();
    ListenerWindow(const ListenerWindow&) = delete;
    ListenerWindow& operator=(const ListenerWindow&) = delete;

    HWND Handle() const { return window_; }  // nullptr when the window could not be made
    std::wstring HandleText() const;         // the handle as a decimal, for a command line

    std::vector<ReceivedMessage> Messages() const;
    // The first recorded `message`, waiting up to `timeout` for it to arrive.
    std::optional<ReceivedMessage> WaitFor(UINT message, std::chrono::milliseconds timeout) const;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    void Run(std::promise<HWND>* created);
    std::optional<ReceivedMessage> FindLocked(UINT message) const;

    const UINT first_;
    const UINT last_;
    HWND window_ = nullptr;
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::vector<ReceivedMessage> messages_;
    std::thread thread_;
};

}  // namespace ravlo::test
