/*
 * Runs the product's single top-level window. RunMainWindow registers the class, creates the
 * window with a State on its own stack, and pumps messages until WM_DESTROY posts the quit.
 * WindowProc fetches that State from the window's user data and routes creation, resizing, the
 * Extract button, tray clicks and destruction to the helpers above it. With no archive the window
 * shows only a static start text. Otherwise it shows a list box filled from ListArchive and an
 * Extract button that unpacks beside the archive. When asked to start in the tray, a notification
 * icon stands in for the hidden window until it is clicked.
 */
#include "demo/ravlo/main_window.h"

#include <shellapi.h>

#include <vector>

#include "demo/ravlo/archive.h"

namespace ravlo::demo {
namespace {

const wchar_t kClass[] = L"RavloWnd";
// kProduct serves as the window title prefix, the tray tip and every message box caption.
const wchar_t kProduct[] = L"Ravlo";
// Private message that the notification icon sends back to the window; the WM_APP range keeps it
// clear of system messages.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kTrayId = 1;
// Control ids; WM_COMMAND is matched only against kExtractId.
enum : int { kListId = 100, kExtractId = 101, kStartTextId = 102 };

// Per-window data owned by RunMainWindow's stack frame and reached through GWLP_USERDATA. Handles
// stay null for controls the current mode does not create, and trayIcon records whether the icon
// was actually added.
struct State {
    WindowOptions options;
    HWND list = nullptr;
    HWND extract = nullptr;
    HWND startText = nullptr;
    bool trayIcon = false;
};

State* StateOf(HWND window) { return reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// The folder the archive is extracted into: beside it, named after it without its extension.
std::wstring ExtractFolderFor(const std::wstring& archive) {
    const size_t slash = archive.find_last_of(L"\\/");
    const size_t dot = archive.find_last_of(L'.');
    // Only a dot after the last separator counts as an extension: "C:\in\a.zip" gives "C:\in\a",
    // while "C:\v1.2\data" has its dot in a folder name and gives "C:\v1.2\data.files".
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) return archive.substr(0, dot);
    return archive + L".files";
}

// On failure the error text becomes the list's only line and Extract is disabled; on success each
// entry adds one line and the title becomes "Ravlo - " plus the archive path.
void FillList(State& state, HWND window) {
    std::vector<ArchiveEntry> entries;
    std::wstring error;
    if (!ListArchive(state.options.archive, entries, error)) {
        SendMessageW(state.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(error.c_str()));
        EnableWindow(state.extract, FALSE);
        return;
    }
    for (const ArchiveEntry& entry : entries) {
        // Folders end in a backslash and files show their size, e.g. "docs\" or "a.txt  (120
        // bytes)".
        const std::wstring line = entry.folder ? entry.name + L"\\" : entry.name + L"  (" + std::to_wstring(entry.size) + L" bytes)";
        SendMessageW(state.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    const std::wstring title = std::wstring(kProduct) + L" - " + state.options.archive;
    SetWindowTextW(window, title.c_str());
}

// Places the children from the client size, moving each only if it exists. With a 624x381 client
// the list is 608x329 at (8,8) and the button is 120x30 at (496,343), leaving 8-pixel margins.
void Layout(State& state, HWND window) {
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    if (state.list) MoveWindow(state.list, 8, 8, width - 16, height - 52, TRUE);
    if (state.extract) MoveWindow(state.extract, width - 128, height - 38, 120, 30, TRUE);
    if (state.startText) MoveWindow(state.startText, 16, 16, width - 32, height - 32, TRUE);
}

void AddTrayIcon(State& state, HWND window) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = kTrayId;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = kTrayMessage;
    // Uses icon resource 1 of the executable, falling back to the stock application icon when it
    // is absent.
    icon.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (!icon.hIcon) icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    lstrcpynW(icon.szTip, kProduct, ARRAYSIZE(icon.szTip));
    // RunMainWindow reads this flag to decide whether the window must be shown after all.
    state.trayIcon = Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
}

// Deletes by the same window and id pair it was added with. It does nothing when no icon was
// added, so WM_DESTROY can call it unconditionally.
void RemoveTrayIcon(State& state, HWND window) {
    if (!state.trayIcon) return;
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = kTrayId;
    Shell_NotifyIconW(NIM_DELETE, &icon);
    state.trayIcon = false;
}

// Creates controls at zero size; Layout gives them their places when WM_SIZE arrives. Returning 0
// lets CreateWindowExW continue, whereas -1 would abort it.
LRESULT OnCreate(State& state, HWND window) {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    if (state.options.archive.empty()) {
        state.startText = CreateWindowExW(0, L"STATIC",
            L"Ravlo opens and extracts 7z and zip archives.\r\n\r\n"
            L"Open an archive from Explorer, or start Ravlo.exe with the archive's path.",
            WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window, reinterpret_cast<HMENU>(kStartTextId), instance, nullptr);
        SendMessageW(state.startText, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    } else {
        state.list = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", nullptr,
            WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 0, 0, 0, 0, window,
            reinterpret_cast<HMENU>(kListId), instance, nullptr);
        state.extract = CreateWindowExW(0, L"BUTTON", L"Extract", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 0, 0,
            window, reinterpret_cast<HMENU>(kExtractId), instance, nullptr);
        SendMessageW(state.list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SendMessageW(state.extract, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        FillList(state, window);
    }
    if (state.options.toTray) AddTrayIcon(state, window);
    return 0;
}

// Extracts beside the archive and reports either the target folder or the error text in a message
// box.
void OnExtract(State& state, HWND window) {
    const std::wstring folder = ExtractFolderFor(state.options.archive);
    std::wstring error;
    if (ExtractArchiveTo(state.options.archive, folder, error))
        MessageBoxW(window, (L"Extracted into " + folder).c_str(), kProduct, MB_OK | MB_ICONINFORMATION);
    else
        MessageBoxW(window, error.c_str(), kProduct, MB_OK | MB_ICONERROR);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    // WM_NCCREATE is the first message that carries the State pointer passed to CreateWindowExW.
    // Storing it here makes it available to every later message, including WM_CREATE.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    State* state = StateOf(window);
    // Messages that arrive before WM_NCCREATE find no State and get default handling.
    if (!state) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        return OnCreate(*state, window);
    case WM_SIZE:
        Layout(*state, window);
        return 0;
    case WM_COMMAND:
        // Only the Extract button's id is acted on; other commands are swallowed.
        if (LOWORD(wParam) == kExtractId) OnExtract(*state, window);
        return 0;
    case kTrayMessage:
        // A click on the icon brings the window back.
        if (lParam == WM_LBUTTONUP || lParam == WM_LBUTTONDBLCLK) {
            ShowWindow(window, SW_SHOW);
            SetForegroundWindow(window);
        }
        return 0;
    case WM_DESTROY:
        // Removing the icon here keeps it from lingering after exit; PostQuitMessage then ends
        // RunMainWindow's loop.
        RemoveTrayIcon(*state, window);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

// Returns 1 when the class cannot be registered or the window cannot be created; otherwise it
// returns the quit code from PostQuitMessage, which is 0.
int RunMainWindow(HINSTANCE instance, const WindowOptions& options) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClass;
    if (!RegisterClassExW(&wc)) return 1;
    // The State must outlive the window, because WindowProc keeps a raw pointer to it. It lives in
    // this frame until the loop ends, and the window is destroyed before the quit arrives.
    State state;
    state.options = options;
    HWND window = CreateWindowExW(0, kClass, kProduct, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 420,
                                  nullptr, nullptr, instance, &state);
    if (!window) return 1;
    // Without a notification area to hold the icon the window shows, or it could never be reached.
    if (!options.toTray || !state.trayIcon) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace ravlo::demo
