#include "tests/support/child_observer.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>

#include "common/unique_handle.h"

namespace ravlo::test {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for a debug event lasts, and so how often dialogs are looked for.
constexpr std::chrono::milliseconds kPollInterval{25};
// How long a terminated child may take to report its end before the loop gives up on it.
constexpr std::chrono::milliseconds kExitGrace{10000};
// Longest debug output line read from the child, in code units.
constexpr size_t kMaxLineUnits = 1 << 20;
// Raised by OutputDebugStringW on systems that offer debuggers the wide text:
// parameters (length with terminator, address of the text).
constexpr DWORD kWidePrintException = 0x4001000A;

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The caller's environment with `extra` added or replacing same-named variables, as a sorted
// double-terminated block for CREATE_UNICODE_ENVIRONMENT.
std::wstring EnvironmentBlockWith(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
    std::vector<std::wstring> entries;
    if (wchar_t* current = GetEnvironmentStringsW()) {
        scope_exit release([current] { FreeEnvironmentStringsW(current); });
        for (const wchar_t* entry = current; *entry; entry += std::wcslen(entry) + 1) entries.emplace_back(entry);
    }
    // Entries such as "=C:=C:\dir" start with '=': their name runs to the second '='.
    auto nameOf = [](const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); };
    for (const auto& [name, value] : extra) {
        entries.erase(
            std::remove_if(entries.begin(), entries.end(),
                           [&](const std::wstring& entry) { return SameNameIgnoringCase(nameOf(entry), name); }),
            entries.end());
        entries.push_back(name + L"=" + value);
    }
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) block.append(entry).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// Reads a terminated string of `Char` from the child, page by page, so that a string ending
// just before an unreadable page is still read whole.
template <typename Char>
std::basic_string<Char> ReadRemoteString(HANDLE process, ULONG_PTR address) {
    constexpr ULONG_PTR kPage = 4096;
    std::string bytes;
    size_t scanned = 0;  // bytes already searched for the terminator
    while (address != 0 && bytes.size() < kMaxLineUnits * sizeof(Char)) {
        char chunk[kPage];
        const size_t want = static_cast<size_t>(kPage - (address % kPage));
        SIZE_T got = 0;
        if (!ReadProcessMemory(process, reinterpret_cast<const void*>(address), chunk, want, &got) || got == 0) break;
        bytes.append(chunk, got);
        address += got;
        for (; scanned + sizeof(Char) <= bytes.size(); scanned += sizeof(Char)) {
            Char unit;
            std::memcpy(&unit, bytes.data() + scanned, sizeof(Char));
            if (unit == 0)
                return std::basic_string<Char>(reinterpret_cast<const Char*>(bytes.data()), scanned / sizeof(Char));
        }
    }
    return std::basic_string<Char>(reinterpret_cast<const Char*>(bytes.data()), scanned / sizeof(Char));
}

std::wstring AnsiTextToWide(const std::string& text) {
    if (text.empty()) return {};
    const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    return wide;
}

// Entry of OutputDebugStringW as every process of this system maps it (the system libraries
// share their load address across processes).
ULONG_PTR WideOutputEntry() {
    HMODULE module = GetModuleHandleW(L"kernelbase.dll");
    if (!module) module = GetModuleHandleW(L"kernel32.dll");
    return reinterpret_cast<ULONG_PTR>(GetProcAddress(module, "OutputDebugStringW"));
}

// Answers the child's debug events: collects its debug output as UTF-16 lines, notes an
// exception it leaves unhandled and closes what the events hand over.
// Wine hands debuggers only the ANSI form of a wide line (every character outside the code page
// becomes '?'), so a breakpoint on OutputDebugStringW reads the caller's wide text first; the
// ANSI event that the same call then raises on the same thread is dropped, so each line is
// recorded once.
class DebugSession {
public:
    explicit DebugSession(HANDLE process) : process_(process) {}

    // The continue status for the event.
    DWORD Handle(const DEBUG_EVENT& event) {
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT: {
                unique_handle image(event.u.CreateProcessInfo.hFile);
                processFromEvent_.reset(event.u.CreateProcessInfo.hProcess);
                threads_[event.dwThreadId].reset(event.u.CreateProcessInfo.hThread);
                break;
            }
            case CREATE_THREAD_DEBUG_EVENT:
                threads_[event.dwThreadId].reset(event.u.CreateThread.hThread);
                break;
            case EXIT_THREAD_DEBUG_EVENT:
                threads_.erase(event.dwThreadId);
                wideLineSent_.erase(event.dwThreadId);
                break;
            case LOAD_DLL_DEBUG_EVENT: {
                unique_handle image(event.u.LoadDll.hFile);
                break;
            }
            case OUTPUT_DEBUG_STRING_EVENT:
                OnDebugString(event);
                break;
            case EXCEPTION_DEBUG_EVENT:
                return OnException(event);
        }
        return DBG_CONTINUE;
    }

    std::vector<std::wstring> TakeLines() { return std::move(lines_); }
    DWORD UnhandledException() const { return unhandled_; }

private:
    DWORD OnException(const DEBUG_EVENT& event) {
        const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
        const auto address = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
        if (record.ExceptionCode == EXCEPTION_BREAKPOINT) {
            if (breakpoint_ && address == breakpoint_ && TakeWideLineAtBreakpoint(event.dwThreadId))
                return DBG_CONTINUE;
            if (!loaderBreakSeen_) {  // the loader's own break: the system libraries are mapped now
                loaderBreakSeen_ = true;
                SetWideOutputBreakpoint();
                return DBG_CONTINUE;
            }
        }
        if (record.ExceptionCode == kWidePrintException && record.NumberParameters >= 2) {
            // Already read at the breakpoint when both happen for the same call.
            if (wideLineSent_.insert(event.dwThreadId).second)
                lines_.push_back(ReadRemoteString<wchar_t>(process_, record.ExceptionInformation[1]));
            // Not handled here: the child's own handler goes on to the ANSI output, dropped below.
            return DBG_EXCEPTION_NOT_HANDLED;
        }
        if (!event.u.Exception.dwFirstChance && unhandled_ == 0) unhandled_ = record.ExceptionCode;
        // The child's own handlers decide, as they would without a debugger.
        return DBG_EXCEPTION_NOT_HANDLED;
    }

    void OnDebugString(const DEBUG_EVENT& event) {
        if (wideLineSent_.erase(event.dwThreadId)) return;  // the ANSI echo of a wide line already recorded
        const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
        const auto address = reinterpret_cast<ULONG_PTR>(info.lpDebugStringData);
        lines_.push_back(info.fUnicode ? ReadRemoteString<wchar_t>(process_, address)
                                       : AnsiTextToWide(ReadRemoteString<char>(process_, address)));
    }

    // OutputDebugStringW starts with the two-byte no-op `mov edi, edi`; an int3 on its first
    // byte is passed by resuming after the no-op, so the breakpoint never has to be lifted and
    // no thread can slip past it.
    void SetWideOutputBreakpoint() {
        static const unsigned char kNoOp[2] = {0x8B, 0xFF};
        const ULONG_PTR entry = WideOutputEntry();
        unsigned char seen[2] = {};
        SIZE_T got = 0;
        if (!entry || std::memcmp(reinterpret_cast<const void*>(entry), kNoOp, 2) != 0 ||
            !ReadProcessMemory(process_, reinterpret_cast<const void*>(entry), seen, 2, &got) || got != 2 ||
            std::memcmp(seen, kNoOp, 2) != 0)
            return;  // an unexpected entry: keep to the ANSI events
        auto* target = reinterpret_cast<void*>(entry);
        DWORD oldProtect = 0;
        if (!VirtualProtectEx(process_, target, 1, PAGE_EXECUTE_READWRITE, &oldProtect)) return;
        static const unsigned char kInt3 = 0xCC;
        const bool written = WriteProcessMemory(process_, target, &kInt3, 1, nullptr);
        VirtualProtectEx(process_, target, 1, oldProtect, &oldProtect);
        FlushInstructionCache(process_, target, 1);
        if (written) breakpoint_ = entry;
    }

    // At the breakpoint the thread stands on the entry: [esp] is the return address and
    // [esp + 4] the text argument.
    bool TakeWideLineAtBreakpoint(DWORD threadId) {
        const auto thread = threads_.find(threadId);
        if (thread == threads_.end()) return false;
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        if (!GetThreadContext(thread->second.get(), &context)) return false;
        DWORD text = 0;
        ReadProcessMemory(process_, reinterpret_cast<const void*>(static_cast<ULONG_PTR>(context.Esp + 4)), &text,
                          sizeof text, nullptr);
        context.Eip = static_cast<DWORD>(breakpoint_ + 2);
        if (!SetThreadContext(thread->second.get(), &context)) return false;
        lines_.push_back(ReadRemoteString<wchar_t>(process_, text));
        wideLineSent_.insert(threadId);
        return true;
    }

    HANDLE process_;
    // Every handle a debug event hands over is owned here: Wine leaves even the process and
    // thread handles open after their exit events have been continued.
    unique_handle processFromEvent_;
    std::map<DWORD, unique_handle> threads_;
    std::set<DWORD> wideLineSent_;  // threads whose last wide line still has an ANSI echo to come
    std::vector<std::wstring> lines_;
    ULONG_PTR breakpoint_ = 0;
    bool loaderBreakSeen_ = false;
    DWORD unhandled_ = 0;
};

std::wstring ClassNameOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// For a window of another process this reads the text the system keeps for it, without sending
// it a message (which could wait on a child stopped at a debug event).
std::wstring WindowTextOf(HWND window) {
    std::wstring text(256, L'\0');
    for (;;) {
        const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
        if (length < static_cast<int>(text.size()) - 1 || text.size() >= kMaxLineUnits) {
            text.resize(static_cast<size_t>(std::max(length, 0)));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

BOOL CALLBACK AddChildWindow(HWND child, LPARAM found) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
    return TRUE;
}

std::vector<HWND> ChildWindowsOf(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(parent, &AddChildWindow, reinterpret_cast<LPARAM>(&children));
    return children;
}

struct DialogSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK AddDialogOfProcess(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) && ClassNameOf(window) == L"#32770")
        search->found.push_back(window);
    return TRUE;
}

// Finds the child's visible dialogs, records each once and presses one of its buttons.
class DialogAnswerer {
public:
    DialogAnswerer(DWORD processId, std::deque<int> answers) : processId_(processId), answers_(std::move(answers)) {}

    void Scan() {
        for (auto it = answered_.begin(); it != answered_.end();)
            it = IsWindow(*it) ? std::next(it) : answered_.erase(it);
        for (HWND dialog : VisibleDialogs()) {
            if (answered_.insert(dialog).second) Answer(dialog);
        }
    }

    std::vector<ObservedBox> TakeBoxes() { return std::move(boxes_); }

private:
    std::vector<HWND> VisibleDialogs() const {
        DialogSearch search{processId_, {}};
        EnumWindows(&AddDialogOfProcess, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    void Answer(HWND dialog) {
        ObservedBox box;
        box.caption = WindowTextOf(dialog);
        std::vector<HWND> buttons;
        HWND defaultButton = nullptr;
        for (HWND control : ChildWindowsOf(dialog)) {
            const std::wstring kind = ClassNameOf(control);
            const auto style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
            if (SameNameIgnoringCase(kind, L"Static")) {
                const std::wstring text = WindowTextOf(control);  // the icon's static has none
                if (text.empty()) continue;
                if (!box.text.empty()) box.text += L"\n";
                box.text += text;
            } else if (SameNameIgnoringCase(kind, L"Button") &&
                       ((style & BS_TYPEMASK) == BS_PUSHBUTTON || (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)) {
                buttons.push_back(control);
                box.buttons.push_back(GetDlgCtrlID(control));
                if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && !defaultButton) defaultButton = control;
            }
        }
        if (!defaultButton && !buttons.empty()) defaultButton = buttons.front();

        int wanted = 0;
        if (!answers_.empty()) {
            wanted = answers_.front();
            answers_.pop_front();
        }
        // Only a button the dialog has: a dialog would otherwise end with a result its buttons
        // can never give.
        const auto pos = std::find(box.buttons.begin(), box.buttons.end(), wanted);
        HWND button =
            pos != box.buttons.end() ? buttons[static_cast<size_t>(pos - box.buttons.begin())] : defaultButton;
        box.answer = button ? GetDlgCtrlID(button) : IDOK;
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(box.answer, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        boxes_.push_back(std::move(box));
    }

    DWORD processId_;
    std::deque<int> answers_;
    std::set<HWND> answered_;  // answered dialogs that still exist
    std::vector<ObservedBox> boxes_;
};

}  // namespace

ObservedRun RunObserved(const RunOptions& options) {
    ObservedRun run;
    std::wstring commandLine = L"\"" + options.exe + L"\"";
    if (!options.arguments.empty()) commandLine += L" " + options.arguments;
    std::wstring environment = options.environment.empty() ? std::wstring() : EnvironmentBlockWith(options.environment);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(options.exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        DEBUG_ONLY_THIS_PROCESS | CREATE_UNICODE_ENVIRONMENT,
                        environment.empty() ? nullptr : environment.data(),
                        options.workingDir.empty() ? nullptr : options.workingDir.c_str(), &startup, &created)) {
        run.startError = GetLastError();
        return run;
    }
    unique_handle process(created.hProcess);
    unique_handle mainThread(created.hThread);
    run.started = true;
    run.processId = created.dwProcessId;

    DebugSession session(process.get());
    DialogAnswerer dialogs(created.dwProcessId, options.answers);
    const Clock::time_point start = Clock::now();
    Clock::time_point lastScan = start;
    bool exited = false;
    while (!exited) {
        DEBUG_EVENT event{};
        if (WaitForDebugEvent(&event, static_cast<DWORD>(kPollInterval.count()))) {
            const DWORD status = session.Handle(event);
            // Only this process is debugged, so its end is the last event.
            exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
            if (exited) run.exitCode = event.u.ExitProcess.dwExitCode;
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        }
        // Dialogs are looked for only while the child runs (not held at an event).
        const Clock::time_point now = Clock::now();
        if (!exited && now - lastScan >= kPollInterval) {
            dialogs.Scan();
            lastScan = now;
        }
        if (!exited && !run.timedOut && now - start >= options.timeout) {
            TerminateProcess(process.get(), kTimedOutExitCode);
            run.timedOut = true;
        }
        if (!exited && run.timedOut && now - start >= options.timeout + kExitGrace) {
            DebugActiveProcessStop(created.dwProcessId);  // the debug port stopped reporting
            GetExitCodeProcess(process.get(), &run.exitCode);
            break;
        }
    }
    WaitForSingleObject(process.get(), static_cast<DWORD>(kExitGrace.count()));

    run.unhandledException = session.UnhandledException();
    run.traceLines = session.TakeLines();
    run.boxes = dialogs.TakeBoxes();
    return run;
}

}  // namespace ravlo::test
