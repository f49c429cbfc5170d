// The gallery: opens a skin package in a window of the UI library at a given display scale and
// reports on stdout (UTF-8, one line each, flushed) what the library does:
//   ready hwnd=H x=X y=Y width=W height=H scale=S      after the first paint
//   tree <indent><Class> name=N rect=l,t,r,b visible=V  the control tree (--dump), after "ready"
//   imageerror <text>                                   an image that could not be drawn
//   notify <type> <sender> <wParam> [scroll=S text=T]   each notification the window receives
//                                                       (an edit's scroll offset and new text after "textchanged")
//   error <text>                                        the package or layout could not be read (exit 2)
//   closed code=C                                       the window is destroyed (C: its close code)
// A click on BtnClose (or Esc) closes the window with code 2 (exit 0).
//
//   gallery.exe PACKAGE.zip [--layout Layout/Layout.xml] [--scale 100|125|150|175|200|auto]
//               [--dump] [--timer CONTROL:ID:MS] [--dpichanged DPI] [--bench SECONDS [--bench-edit]]
//               [--commands] [--backdrop]
// --commands reads one command a line from stdin (UTF-8) and performs it with the library's
// operations on the window thread (gallery_commands.cpp lists them); each ends with "ok <verb>".
// --backdrop puts a plain grey (200,200,200) window over the screen behind the gallery, so that
// what is drawn around the window (its shadow) shows in a screenshot.
// --scale auto (the default) takes the DPI of the monitor, as an installer does. --dpichanged
// sends the window, after its first paint, the WM_DPICHANGED a move to a monitor of that DPI brings
// (one Xvfb screen has one DPI), and reports "rescaled ..." and the tree again after the next paint.
// --bench prints "bench startup_ms=.. private_kb=.." at the first paint, then, after a settling
// second, "bench idle_seconds=.. cpu_ms=.. wakeups=.." for an idle window and closes (the figures of
// tests/ui/bench_gallery.sh).
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "gallery_commands.h"
#include "common/unique_handle.h"
#include "ui/gdiplus_session.h"
#include "ui/monitor_dpi.h"
#include "ui/skin_window.h"
#include "ui/ui_library.h"

namespace {

using namespace ravlo;
using namespace ravlo::ui;
using gallery::kCommandMessage;
using gallery::kFirstTestMessage;
using gallery::Print;

struct Options {
    std::wstring package;
    std::wstring layout = L"Layout/Layout.xml";
    std::wstring scale = L"auto";
    bool dump = false;
    std::wstring timerControl;
    unsigned timerId = 0;
    unsigned timerMs = 0;
    int dpiChange = 0;  // --dpichanged DPI: after the first paint, the window is told its monitor has this DPI
    int benchIdleSeconds = 0;  // --bench SECONDS: start-up figures, then the idle window watched that long
    bool benchFocusEdit = false;  // --bench-edit: the edit has the focus while idle (its caret blinks)
    bool commands = false;
    bool backdrop = false;
};

// Messages the loop has taken from the queue: each one is a wake-up of the idle window.
unsigned long long g_messages = 0;
std::map<UINT, unsigned> g_kinds;  // message numbers taken while the bench watches

unsigned long long FileTimeMs(const FILETIME& t) {
    return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
}

unsigned long long ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return FileTimeMs(kernel) + FileTimeMs(user);
}

class GalleryWindow : public SkinWindow {
public:
    // A second window (`secondary`) reports itself as such and does not end the loop.
    explicit GalleryWindow(const Options& options, bool secondary = false) : options_(options), secondary_(secondary) {
        // The close button through the library's map; minbtn is left to the default handling.
        Notifications().On(L"click", L"BtnClose", [this](const Notification&) { Close(IDCANCEL); });
    }

protected:
    std::wstring GetWindowClassName() const override { return L"RavloGallery"; }
    std::wstring GetSkinFile() const override { return options_.layout; }
    std::wstring GetCloseButtonName() const override { return L"BtnClose"; }

    void InitWindow() override {
        CenterWindow();
        if (!options_.timerControl.empty()) {
            Control* c = FindControl(options_.timerControl);
            if (!c || !c->StartTimer(options_.timerId, options_.timerMs)) Print(L"error timer on " + options_.timerControl);
        }
    }

    void Notify(const Notification& n) override {
        std::wstring line = L"notify " + n.type + L" " + (n.sender && !n.sender->name.empty() ? n.sender->name : L"-") +
                            L" " + std::to_wstring(n.wParam);
        if (n.type == L"textchanged" && n.sender) {
            line += L" scroll=" + std::to_wstring(n.sender->scrollX) + L" text=" + n.sender->text;
        }
        if (!secondary_) Print(line);
        SkinWindow::Notify(n);
    }

    void OnPainted() override {
        if (secondary_) return;
        if (reported_ == 2 || (reported_ == 1 && !dpiChangeSent_)) return;
        const wchar_t* what = reported_ == 0 ? L"ready" : L"rescaled";
        ++reported_;
        RECT r{};
        GetWindowRect(Hwnd(), &r);
        Print(std::wstring(what) + L" hwnd=" + std::to_wstring(reinterpret_cast<uintptr_t>(Hwnd())) + L" x=" +
              std::to_wstring(r.left) + L" y=" + std::to_wstring(r.top) + L" width=" + std::to_wstring(r.right - r.left) +
              L" height=" + std::to_wstring(r.bottom - r.top) + L" scale=" + std::to_wstring(Scale()));
        if (options_.dump) {
            std::wstring tree = DescribeTree();
            size_t start = 0;
            while (start < tree.size()) {
                size_t end = tree.find(L'\n', start);
                Print(L"tree " + tree.substr(start, end - start));
                start = end + 1;
            }
        }
        if (reported_ == 1) {
            for (const std::wstring& e : ImageErrors()) Print(L"imageerror " + e);
            if (options_.benchIdleSeconds > 0) StartBench();
            if (options_.dpiChange) PostMessageW(Hwnd(), kDpiChangeRequest, 0, 0);
        }
    }

    // The message a monitor change brings, as the system would send it: new DPI and a suggested
    // place (the window's own corner; the size is the window's to choose).
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override {
        if (message == kCommandMessage) {
            handled = true;
            gallery::RunCommand(*this, *reinterpret_cast<const std::wstring*>(lParam));
            return 0;
        }
        if (message >= kFirstTestMessage) {  // posted or sent by a command: reported, answered with W+L
            handled = true;
            Print(L"custom " + std::to_wstring(message) + L" " + std::to_wstring(wParam) + L" " + std::to_wstring(lParam) +
                  (InSendMessage() ? L" sent" : L" posted"));
            return static_cast<LRESULT>(wParam + lParam);
        }
        handled = message == kDpiChangeRequest;
        if (handled) {
            RECT r{};
            GetWindowRect(Hwnd(), &r);
            dpiChangeSent_ = true;
            SendMessageW(Hwnd(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(options_.dpiChange, options_.dpiChange),
                         reinterpret_cast<LPARAM>(&r));
        }
        return 0;
    }
    static constexpr UINT kDpiChangeRequest = WM_USER + 77;

    // Start-up time (process creation to this first paint) and private memory now; then, after a
    // settling second, the processor time and wake-ups of the idle window for the bench period.
    void StartBench() {
        FILETIME created, exited, kernel, user, now;
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
        GetSystemTimeAsFileTime(&now);
        PROCESS_MEMORY_COUNTERS_EX memory{};
        memory.cb = sizeof memory;
        GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
        // Committed private memory: PagefileUsage (PrivateUsage is the same figure on Windows; Wine
        // leaves it 0).
        Print(L"bench startup_ms=" + std::to_wstring(FileTimeMs(now) - FileTimeMs(created)) + L" private_kb=" +
              std::to_wstring(memory.PagefileUsage / 1024) + L" working_set_kb=" +
              std::to_wstring(memory.WorkingSetSize / 1024) + L" scale=" + std::to_wstring(Scale()));
        if (options_.benchFocusEdit) {
            if (Control* edit = FindControl(L"EditInstallPath")) edit->SetFocus();
        }
        SetTimer(Hwnd(), kBenchSettled, 1000, nullptr);
    }

    static std::wstring KindsText() {
        std::wstring out = L" kinds=";
        for (const auto& k : g_kinds) out += L"0x" + Hex(k.first) + L":" + std::to_wstring(k.second) + L",";
        return out;
    }
    static std::wstring Hex(UINT v) {
        wchar_t buf[16];
        swprintf(buf, 16, L"%x", v);
        return buf;
    }
    static constexpr UINT_PTR kBenchSettled = 0x7F01;
    static constexpr UINT_PTR kBenchDone = 0x7F02;
    unsigned long long benchCpu_ = 0, benchMessages_ = 0;

public:
    // The bench's own two timers; every other message goes to the window.
    bool BenchTimer(const MSG& msg) {
        if (msg.message != WM_TIMER || msg.hwnd != Hwnd()) return false;
        if (msg.wParam == kBenchSettled) {
            KillTimer(Hwnd(), kBenchSettled);
            benchCpu_ = ProcessCpuMs();
            benchMessages_ = g_messages;
            g_kinds.clear();
            SetTimer(Hwnd(), kBenchDone, static_cast<UINT>(options_.benchIdleSeconds) * 1000, nullptr);
            return true;
        }
        if (msg.wParam == kBenchDone) {
            KillTimer(Hwnd(), kBenchDone);
            Print(L"bench idle_seconds=" + std::to_wstring(options_.benchIdleSeconds) + L" cpu_ms=" +
                  std::to_wstring(ProcessCpuMs() - benchCpu_) + L" wakeups=" +
                  std::to_wstring(g_messages - benchMessages_ - 1) + L" edit_focused=" +
                  (options_.benchFocusEdit ? L"1" : L"0") + KindsText());
            Close(IDOK);
            return true;
        }
        return false;
    }

protected:

    void OnDestroy() override {
        Print(std::wstring(secondary_ ? L"closed second" : L"closed") + L" code=" + std::to_wstring(CloseCode()));
        if (!secondary_) PostQuitMessage(0);
    }

private:
    Options options_;
    bool secondary_ = false;
    int reported_ = 0;
    bool dpiChangeSent_ = false;
};

// A plain grey window over the whole screen, below the gallery's windows.
HWND CreateBackdrop() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = CreateSolidBrush(RGB(200, 200, 200));  // the class keeps it for the process
    wc.lpszClassName = L"RavloGalleryBackdrop";
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(WS_EX_NOACTIVATE, wc.lpszClassName, L"backdrop", WS_POPUP | WS_VISIBLE, 0, 0,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                             wc.hInstance, nullptr);
    if (w) UpdateWindow(w);
    return w;
}

// The package file whole (Win32 calls: the gallery stays a fair measure of what the library adds).
bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    unique_hfile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > (256ll << 20)) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return bytes.empty() || (ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                             read == bytes.size());
}

bool ParseOptions(int argc, wchar_t** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        auto next = [&](std::wstring& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (a == L"--layout") {
            if (!next(o.layout)) return false;
        } else if (a == L"--scale") {
            if (!next(o.scale)) return false;
        } else if (a == L"--dpichanged") {
            std::wstring dpi;
            if (!next(dpi)) return false;
            o.dpiChange = _wtoi(dpi.c_str());
        } else if (a == L"--bench") {
            std::wstring seconds;
            if (!next(seconds)) return false;
            o.benchIdleSeconds = _wtoi(seconds.c_str());
        } else if (a == L"--bench-edit") {
            o.benchFocusEdit = true;
        } else if (a == L"--commands") {
            o.commands = true;
        } else if (a == L"--backdrop") {
            o.backdrop = true;
        } else if (a == L"--dump") {
            o.dump = true;
        } else if (a == L"--timer") {
            std::wstring timer;
            if (!next(timer)) return false;
            size_t c1 = timer.find(L':'), c2 = timer.rfind(L':');
            if (c1 == std::wstring::npos || c2 == c1) return false;
            o.timerControl = timer.substr(0, c1);
            o.timerId = static_cast<unsigned>(_wtoi(timer.substr(c1 + 1, c2 - c1 - 1).c_str()));
            o.timerMs = static_cast<unsigned>(_wtoi(timer.substr(c2 + 1).c_str()));
        } else if (o.package.empty()) {
            o.package = a;
        } else {
            return false;
        }
    }
    return !o.package.empty();
}

// Per-monitor DPI awareness, as the installer sets it before its window (else the system may
// scale the window itself and report 96).
void BecomeDpiAware() {
    unique_hmodule shcore(LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (shcore) {
        using Fn = HRESULT(WINAPI*)(int);
        if (auto f = reinterpret_cast<Fn>(GetProcAddress(shcore.get(), "SetProcessDpiAwareness"))) {
            f(2);
            return;
        }
    }
    SetProcessDPIAware();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Print(L"error usage: gallery PACKAGE.zip [--layout FILE] [--scale N|auto] [--dump] [--timer CONTROL:ID:MS]");
        return 2;
    }
    GdiplusSession gdiplus;
    if (!gdiplus.Started()) {
        Print(L"error GDI+ did not start");
        return 2;
    }
    std::string bytes;
    if (!ReadWholeFile(options.package, bytes)) {
        Print(L"error cannot read " + options.package);
        return 2;
    }
    std::wstring error;
    if (!SetResourcePackage(bytes.data(), bytes.size(), error)) {
        Print(L"error " + error);
        return 2;
    }
    BecomeDpiAware();
    if (options.scale == L"auto") {
        ApplyDpi(MonitorDpi(nullptr));
    } else {
        ApplyScale(_wtoi(options.scale.c_str()));
    }
    int code = 0;
    unique_window backdrop(options.backdrop ? CreateBackdrop() : nullptr);
    std::unique_ptr<GalleryWindow> second;
    gallery::SetSecondWindowFactory([&options, &second](HWND owner) -> SkinWindow* {
        second = std::make_unique<GalleryWindow>(options, true);
        if (!second->Create(owner, L"Gallery second", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, WS_EX_WINDOWEDGE)) {
            second.reset();
        }
        return second.get();
    });
    {
        GalleryWindow window(options);
        if (!window.Create(nullptr, L"Gallery", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           WS_EX_WINDOWEDGE)) {
            Print(L"error " + (window.LoadError().empty() ? std::wstring(L"the window could not be created") : window.LoadError()));
            Term();
            return 2;
        }
        if (options.commands) gallery::StartCommandReader(window);
        if (options.benchIdleSeconds > 0) {
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                ++g_messages;
                ++g_kinds[msg.message];
                if (window.BenchTimer(msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            code = static_cast<int>(msg.wParam);
        } else {
            code = MessageLoop();
        }
        second.reset();
    }
    Term();
    return code;
}
