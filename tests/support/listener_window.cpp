/*
 * Runs a message-only window on a thread of its own and records the messages in [first_, last_]
 * that reach it, so a test can hand the window's handle to a child process and then wait for what
 * the child sends. The constructor starts Run, which registers the window class, creates the
 * window with this as its creation parameter and hands the handle back through a promise.
 * WindowProc finds the object again through the window's user data. Test threads and the window
 * thread share the recorded messages through lock_ and messages_, and arrived_ wakes WaitFor. The
 * destructor closes the window so that the message loop ends before the thread is joined.
 */
#include "tests/support/listener_window.h"

#include <algorithm>
#include <cstdint>

namespace ravlo::test {
namespace {

const wchar_t kClassName[] = L"RavloTestListener";

}  // namespace

ListenerWindow::ListenerWindow(UINT first, UINT last) : first_(first), last_(last) {
    // Run gets a pointer to this local promise. The pointer stays valid because window.get() below
    // blocks until Run has called set_value, and Run does not touch the promise after that.
    std::promise<HWND> created;
    std::future<HWND> window = created.get_future();
    thread_ = std::thread(&ListenerWindow::Run, this, &created);
    // Blocks until the window exists or creation has failed, so Handle() is final once the
    // constructor returns.
    window_ = window.get();
}

ListenerWindow::~ListenerWindow() {
    // WM_CLOSE lies outside the default recorded range, so DefWindowProcW destroys the window and
    // WM_DESTROY posts the quit message that ends Run's loop. Shutdown therefore needs WM_CLOSE
    // and WM_DESTROY to stay outside [first_, last_]. When no window was made, Run has already
    // returned and the join does not wait.
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
}

// Handle 0x1A2B becomes "6699"; observer_child reads it back with wcstoul.
std::wstring ListenerWindow::HandleText() const { return std::to_wstring(reinterpret_cast<std::uintptr_t>(window_)); }

std::vector<ReceivedMessage> ListenerWindow::Messages() const {
    // Returns a copy taken under the lock, so the caller can read it while the window thread keeps
    // appending.
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
}

std::optional<ReceivedMessage> ListenerWindow::WaitFor(UINT message, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(lock_);
    std::optional<ReceivedMessage> found;
    // The predicate runs before the first wait and after each wakeup, so a message recorded before
    // the call is found at once. After a timeout, found holds the last check's result, which is
    // nullopt when the message never came.
    arrived_.wait_for(hold, timeout, [&] { return (found = FindLocked(message)).has_value(); });
    return found;
}

// The caller must hold lock_. The earliest match is returned, so repeated waits for the same
// message return the same record.
std::optional<ReceivedMessage> ListenerWindow::FindLocked(UINT message) const {
    const auto it = std::find_if(messages_.begin(), messages_.end(),
                                 [message](const ReceivedMessage& received) { return received.message == message; });
    if (it == messages_.end()) return std::nullopt;
    return *it;
}

// The window lives and dies on this thread: messages sent to it from other processes are
// delivered while this thread waits in GetMessageW.
void ListenerWindow::Run(std::promise<HWND>* created) {
    // The class is registered once per process by this static initializer. If registration fails,
    // the atom stays 0 and every later ListenerWindow skips window creation.
    static const ATOM windowClass = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = &ListenerWindow::WindowProc;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = kClassName;
        return RegisterClassExW(&description);
    }();
    // HWND_MESSAGE makes a message-only window, which has no size and is never shown but still
    // receives sent and posted messages. this travels as lpCreateParams to WM_NCCREATE.
    HWND window = windowClass ? CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                                GetModuleHandleW(nullptr), this)
                              : nullptr;
    // Setting the value releases the constructor. On failure it receives nullptr, and Run returns
    // without a loop.
    created->set_value(window);
    if (!window) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

LRESULT CALLBACK ListenerWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    // Messages that arrive before WM_NCCREATE find no user data, so self is null and they get the
    // default handling.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ListenerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages in range are recorded and answered with 0 instead of the default handling. The
    // notify comes after the lock is released, so a woken waiter can take the lock at once.
    if (self && message >= self->first_ && message <= self->last_) {
        {
            std::lock_guard<std::mutex> hold(self->lock_);
            self->messages_.push_back({message, wParam, lParam});
        }
        self->arrived_.notify_all();
        return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace ravlo::test
