// Reads a window's controls back through Active Accessibility from another process, as a screen
// reader does, and prints one line per child (UTF-8):
//   acc child=ID role=R state=0xS name=N value=V action=A
// --focus NAME takes the focus to the child named NAME (accSelect), --action NAME does its
// default action (accDoDefaultAction); each prints "acc focus ..." / "acc action ..." with the result.
// With --focus, the focus events the window raises are watched as a screen reader does (an
// out-of-context event hook) and printed as "acc event focus child=ID".
//   acc_probe.exe HWND [--focus NAME] [--action NAME]
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <string>

#include "common/text.h"

namespace {

using ravlo::WideToUtf8;

void Print(const std::wstring& line) {
    std::string bytes = WideToUtf8(line) + "\n";
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
}

struct ComApartment {
    HRESULT hr = CoInitialize(nullptr);
    ~ComApartment() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

struct Releaser {
    IAccessible* p = nullptr;
    ~Releaser() {
        if (p) p->Release();
    }
};

std::wstring Take(BSTR b) {
    std::wstring s = b ? std::wstring(b, SysStringLen(b)) : std::wstring();
    SysFreeString(b);
    return s;
}

HWND g_watched = nullptr;

void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    if (event == EVENT_OBJECT_FOCUS && hwnd == g_watched && object == OBJID_CLIENT) {
        Print(L"acc event focus child=" + std::to_wstring(child));
    }
}

VARIANT Child(long id) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

std::wstring Hex(long v) {
    wchar_t buf[16];
    swprintf(buf, 16, L"0x%lx", static_cast<unsigned long>(v));
    return buf;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(wcstoul(argv[1], nullptr, 10)));
    std::wstring focus, action;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::wstring(argv[i]) == L"--focus") focus = argv[i + 1];
        if (std::wstring(argv[i]) == L"--action") action = argv[i + 1];
    }
    ComApartment com;
    Releaser acc;
    HRESULT hr = AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                            reinterpret_cast<void**>(&acc.p));
    if (FAILED(hr) || !acc.p) {
        Print(L"acc error AccessibleObjectFromWindow " + Hex(hr));
        return 1;
    }
    long count = 0;
    acc.p->get_accChildCount(&count);
    Print(L"acc count=" + std::to_wstring(count));
    long focusId = 0, actionId = 0;
    for (long id = 1; id <= count; ++id) {
        VARIANT child = Child(id), role, state;
        BSTR name = nullptr, value = nullptr, def = nullptr;
        acc.p->get_accRole(child, &role);
        acc.p->get_accState(child, &state);
        acc.p->get_accName(child, &name);
        acc.p->get_accValue(child, &value);
        acc.p->get_accDefaultAction(child, &def);
        std::wstring n = Take(name);
        if (!focus.empty() && n == focus) focusId = id;
        if (!action.empty() && n == action) actionId = id;
        Print(L"acc child=" + std::to_wstring(id) + L" role=" + std::to_wstring(role.vt == VT_I4 ? role.lVal : -1) +
              L" state=" + Hex(state.vt == VT_I4 ? state.lVal : 0) + L" name=" + n + L" value=" + Take(value) +
              L" action=" + Take(def));
    }
    if (focusId) {
        g_watched = hwnd;
        DWORD process = 0;
        GetWindowThreadProcessId(hwnd, &process);
        HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, OnWinEvent, process, 0,
                                             WINEVENT_OUTOFCONTEXT);
        hr = acc.p->accSelect(SELFLAG_TAKEFOCUS, Child(focusId));
        // Out-of-context events arrive through this thread's messages.
        const DWORD until = GetTickCount() + 1500;
        while (GetTickCount() < until) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        if (hook) UnhookWinEvent(hook);
        VARIANT now;
        VariantInit(&now);
        acc.p->get_accFocus(&now);
        Print(L"acc focus " + focus + L" hr=" + Hex(hr) + L" focus=" + std::to_wstring(now.vt == VT_I4 ? now.lVal : -1));
    }
    if (actionId) {
        hr = acc.p->accDoDefaultAction(Child(actionId));
        Print(L"acc action " + action + L" hr=" + Hex(hr));
    }
    return 0;
}
