/*
 * Runs the gallery's command mode. StartCommandReader reads stdin on a thread of its own, splits
 * it into lines and hands each line to the window thread by Send with kCommandMessage; the
 * window's handler then calls RunCommand. Lines of the form "post" or "send" are handled on the
 * reading thread through the window's Post and Send instead, so they arrive as a worker thread's
 * messages would. RunCommand splits a line into a verb, a control name and the remaining text,
 * performs the matching library operation and prints "ok VERB" last. The second window is made on
 * the first "window2" through the factory that wmain registers, and "info" reports on it too.
 */
#include "gallery_commands.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "common/text.h"
#include "ui/arrange.h"
#include "ui/ui_library.h"

namespace ravlo::gallery {

using namespace ravlo::ui;

namespace {

// Empty until SetSecondWindowFactory is called; while it is empty, "window2" only prints "error
// second window".
std::function<SkinWindow*(HWND)> g_secondFactory;
// Set by the first "window2" that succeeds; later "window2" commands keep this window and make no
// other.
SkinWindow* g_second = nullptr;

std::wstring RectText(const RECT& r) {
    return L"x=" + std::to_wstring(r.left) + L" y=" + std::to_wstring(r.top) + L" width=" +
           std::to_wstring(r.right - r.left) + L" height=" + std::to_wstring(r.bottom - r.top);
}

// "WxH" of an icon's colour bitmap, "none" without one.
std::wstring IconSize(HICON icon) {
    if (!icon) return L"none";
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return L"none";
    BITMAP bm{};
    // A monochrome icon has no colour bitmap, and its mask holds the AND and XOR masks one above
    // the other. So a 32x64 mask is reported as "32x32".
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    const int height = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
    // GetIconInfo hands back new bitmaps, which the caller must delete.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return std::to_wstring(bm.bmWidth) + L"x" + std::to_wstring(height);
}

void PrintInfo(const wchar_t* which, SkinWindow& w) {
    HWND h = w.Hwnd();
    if (!h) {
        Print(std::wstring(L"info ") + which + L" gone");
        return;
    }
    wchar_t cls[128] = {}, title[256] = {};
    GetClassNameW(h, cls, 128);
    GetWindowTextW(h, title, 256);
    RECT r{};
    GetWindowRect(h, &r);
    auto big = reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, ICON_BIG, 0));
    auto small = reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, ICON_SMALL, 0));
    // The next visible window of ours below in the z-order (the shadow, when there is one).
    wchar_t below[128] = L"-";
    HWND next = GetWindow(h, GW_HWNDNEXT);
    DWORD pid = 0;
    // Skips hidden windows and windows of other processes; the comma expression fills pid before
    // it is compared.
    while (next && (!IsWindowVisible(next) || (GetWindowThreadProcessId(next, &pid), pid != GetCurrentProcessId()))) {
        next = GetWindow(next, GW_HWNDNEXT);
    }
    if (next) GetClassNameW(next, below, 128);
    std::wstring order;
    // Lists every top-level window of this process from the top down, each as its class followed
    // by "+" if visible or "-" if hidden.
    for (HWND t = GetTopWindow(nullptr); t; t = GetWindow(t, GW_HWNDNEXT)) {
        GetWindowThreadProcessId(t, &pid);
        if (pid != GetCurrentProcessId()) continue;
        wchar_t c[64] = {};
        GetClassNameW(t, c, 64);
        order += std::wstring(c) + (IsWindowVisible(t) ? L"+" : L"-") + L",";
    }
    Print(L"zorder " + order);
    Print(std::wstring(L"info ") + which + L" " + RectText(r) + L" scale=" + std::to_wstring(w.Scale()) + L" class=" +
          cls + L" below=" + below + L" icon=" + IconSize(big) + L"," + IconSize(small) + L" title=" + title);
}

std::wstring Flag(bool b) { return b ? L"1" : L"0"; }

void PrintControl(const std::wstring& name, Control* c) {
    if (!c) {
        Print(L"control " + name + L" none");
        return;
    }
    Print(L"control " + name + L" class=" + std::wstring(ClassName(c->Kind())) + L" visible=" + Flag(c->visible) +
          L" shown=" + Flag(IsShown(*c)) + L" enabled=" + Flag(c->enabled) + L" selected=" + Flag(c->selected) +
          L" tag=" + std::to_wstring(c->tag) + L" value=" + std::to_wstring(c->value) + L" max=" +
          std::to_wstring(c->maxValue) + L" page=" + std::to_wstring(c->selectedIndex) + L" userdata=" +
          (c->userdata.empty() ? L"-" : c->userdata) + L" bkimage=" + (c->bkImage.empty() ? L"-" : c->bkImage) +
          L" text=" + c->text);
}

}  // namespace

void Print(const std::wstring& line) {
    std::string bytes = WideToUtf8(line) + "\n";
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
}

void SetSecondWindowFactory(std::function<SkinWindow*(HWND)> factory) { g_secondFactory = std::move(factory); }

void RunCommand(SkinWindow& window, const std::wstring& line) {
    // For "text EditInstallPath C:\Program Files", verb is "text", rest is "EditInstallPath
    // C:\Program Files", name is "EditInstallPath" and tail is "C:\Program Files". `more` reads
    // any further words from tail.
    std::wistringstream in(line);
    std::wstring verb, name;
    in >> verb;
    std::wstring rest;
    std::getline(in >> std::ws, rest);  // everything after the verb
    std::wistringstream args(rest);
    args >> name;
    std::wstring tail;  // everything after the name (a text may hold spaces)
    std::getline(args >> std::ws, tail);
    std::wistringstream more(tail);
    // The lookup runs for every verb. Verbs such as icon, move, close and dpi carry a number in
    // `name`, and for them the lookup simply finds nothing.
    Control* c = name.empty() ? nullptr : window.FindControl(name);
    // Prints "control NAME none" for a missing control, so the command does nothing but still ends
    // with "ok".
    auto needControl = [&]() {
        if (!c) Print(L"control " + name + L" none");
        return c != nullptr;
    };
    if (verb == L"title") {
        window.SetTitle(rest);
    } else if (verb == L"icon") {
        window.SetIcon(static_cast<UINT>(_wtoi(name.c_str())));
    } else if (verb == L"center") {
        window.CenterWindow();
    } else if (verb == L"move") {
        // X comes from `name` and Y from the next word; if Y is missing, it stays 0.
        int x = _wtoi(name.c_str()), y = 0;
        more >> y;
        SetWindowPos(window.Hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (verb == L"raise") {
        SetWindowPos(window.Hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    } else if (verb == L"close") {
        window.Close(static_cast<UINT>(_wtoi(name.c_str())));
    } else if (verb == L"info") {
        PrintInfo(L"main", window);
        if (g_second) PrintInfo(L"second", *g_second);
    } else if (verb == L"dump") {
        std::wistringstream tree(window.DescribeTree());
        std::wstring t;
        while (std::getline(tree, t)) Print(L"tree " + t);
    } else if (verb == L"dpi") {
        ApplyDpi(_wtoi(name.c_str()));
    } else if (verb == L"window2") {
        if (!g_second && g_secondFactory) g_second = g_secondFactory(window.Hwnd());
        if (!g_second) Print(L"error second window");
    } else if (verb == L"find") {
        std::wstring container;
        more >> container;
        Control* found = nullptr;
        if (container.empty()) {
            found = c;
        } else {
            // Searches only within the named container. A missing container is passed to
            // FindSubControl as null.
            found = SkinWindow::FindSubControl(window.FindControl(container), name);
        }
        Print(L"found " + name + (container.empty() ? L"" : L" in " + container) + L" " +
              (found ? std::wstring(ClassName(found->Kind())) : L"none"));
    } else if (verb == L"class") {
        std::wstring cls;
        more >> cls;
        if (needControl()) Print(L"class " + name + L" " + cls + L" " + Flag(c->IsClass(cls)));
    } else if (verb == L"all") {
        std::wstring cls;
        more >> cls;
        if (needControl()) {
            std::wstring names;
            for (Control* each : c->FindAllOfClass(cls)) names += L" " + (each->name.empty() ? L"-" : each->name);
            Print(L"all " + name + L" " + cls + names);
        }
    } else if (verb == L"tab") {
        int index = 0;
        std::wstring mode;
        more >> index >> mode;
        // Only the word "notify" makes SelectItem notify; "quiet", any other word or no word at
        // all passes false.
        if (needControl()) Print(L"tab " + name + L" " + Flag(c->SelectItem(index, mode == L"notify")));
    } else if (verb == L"show") {
        // The whole tail must be exactly "1" to show the control; anything else hides it, as it
        // disables for "enable".
        if (needControl()) c->SetVisible(tail == L"1");
    } else if (verb == L"enable") {
        if (needControl()) c->SetEnabled(tail == L"1");
    } else if (verb == L"text") {
        if (needControl()) c->SetText(tail);
    } else if (verb == L"get") {
        PrintControl(name, c);
    } else if (verb == L"tag") {
        if (needControl()) c->tag = _wtoi(tail.c_str());
    } else if (verb == L"bkimage") {
        if (needControl()) c->SetBkImage(tail);
    } else if (verb == L"focus") {
        if (needControl()) c->SetFocus();
    } else if (verb == L"timer") {
        unsigned id = 0, ms = 0;
        more >> id >> ms;
        if (needControl()) Print(L"timer " + name + L" " + Flag(c->StartTimer(id, ms)));
    } else if (verb == L"stoptimer") {
        if (needControl()) c->StopTimer(static_cast<unsigned>(_wtoi(tail.c_str())));
    } else if (verb == L"select") {
        int on = 0;
        std::wstring mode;
        more >> on >> mode;
        if (needControl()) c->SetSelected(on != 0, mode == L"notify");
    } else if (verb == L"value") {
        if (needControl()) Print(L"value " + name + L" " + Flag(c->SetValue(_wtoi(tail.c_str()))));
    } else {
        Print(L"error unknown command " + verb);
    }
    // Printed after every command, even an unknown one or one whose control is missing, so a test
    // can wait for it.
    Print(L"ok " + verb);
}

void StartCommandReader(SkinWindow& window) {
    struct Reader {
        static DWORD WINAPI Run(void* param) {
            auto* w = static_cast<SkinWindow*>(param);
            HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
            std::string pending;
            char buffer[512];
            DWORD read = 0;
            // Ends when ReadFile fails or returns zero bytes, which is the end of input.
            while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
                pending.append(buffer, read);
                size_t end;
                // An incomplete last line stays in `pending` until a later read brings its
                // newline. A trailing CR is dropped so that CRLF input works.
                while ((end = pending.find('\n')) != std::string::npos) {
                    std::string bytes = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
                    std::wstring line = Utf8ToWide(bytes.data(), bytes.size());
                    // A worker's way in: the library's Post and Send from another thread.
                    unsigned message = 0, wParam = 0, lParam = 0;
                    // The literal word must match and all three numbers must be present. For
                    // example, "post 2024 3 4" reaches kFirstTestMessage (WM_USER + 1000 = 1024 +
                    // 1000), and the gallery prints "custom 2024 3 4 posted".
                    if (swscanf(line.c_str(), L"post %u %u %u", &message, &wParam, &lParam) == 3) {
                        Print(L"posted " + Flag(w->Post(message, wParam, lParam)));
                        continue;
                    }
                    if (swscanf(line.c_str(), L"send %u %u %u", &message, &wParam, &lParam) == 3) {
                        Print(L"sent result=" + std::to_wstring(w->Send(message, wParam, lParam)));
                        continue;
                    }
                    // Send blocks until the window thread has run the command, so the pointer to
                    // `line` stays valid for the whole of RunCommand.
                    w->Send(kCommandMessage, 0, reinterpret_cast<LPARAM>(&line));
                }
            }
            return 0;
        }
    };
    // The handle is closed at once. The thread keeps running until its input ends or the process
    // exits.
    HANDLE thread = CreateThread(nullptr, 0, &Reader::Run, &window, 0, nullptr);
    if (thread) CloseHandle(thread);  // it ends with the process
}

}  // namespace ravlo::gallery
