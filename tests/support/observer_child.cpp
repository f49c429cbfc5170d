// A small program whose behaviour is chosen by its first argument, run by the observer tests:
// it writes debug output lines, shows message boxes, reports to a window, handles exceptions,
// hangs or exits with a given code.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both codes are answered by ContinueAfterKnownExceptions, so raising either one returns to the
// raiser.
constexpr DWORD kWidePrintException = 0x4001000A;
constexpr DWORD kOwnException = 0xE0525601;

// These flags are set by the vectored handler only when the exception reaches the program rather
// than being consumed by a debugger.
bool g_ownExceptionSeen = false;
bool g_widePrintSeen = false;

LONG CALLBACK ContinueAfterKnownExceptions(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (code == kOwnException) g_ownExceptionSeen = true;
    if (code == kWidePrintException) g_widePrintSeen = true;
    // Continuing execution makes RaiseException return normally for the two known codes. Every
    // other code, such as the access violation in "crash", goes on to the next handlers.
    return (code == kOwnException || code == kWidePrintException) ? EXCEPTION_CONTINUE_EXECUTION
                                                                  : EXCEPTION_CONTINUE_SEARCH;
}

std::string ToAnsi(const std::wstring& text) {
    // With length -1 the size includes the terminator, so the string keeps a trailing NUL. c_str()
    // still yields the whole line.
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi.data(), size, nullptr, nullptr);
    return ansi;
}

// Sends a line the way systems that offer debuggers the wide text do: first the wide
// exception, and the ANSI line only when the debugger leaves the exception to the program.
void SendLineWithWideException(const std::wstring& line) {
    // The flag is cleared first, so a value left over from an earlier raise cannot send the ANSI
    // line.
    g_widePrintSeen = false;
    // The first argument is the length including the terminator; the second is the address of the
    // wide text.
    const ULONG_PTR arguments[2] = {line.size() + 1, reinterpret_cast<ULONG_PTR>(line.c_str())};
    RaiseException(kWidePrintException, 0, 2, arguments);
    // If a debugger consumed the exception, the handler never ran and only the wide line was sent.
    if (g_widePrintSeen) OutputDebugStringA(ToAnsi(line).c_str());
}

int TraceMany(int count, const wchar_t* label) {
    for (int i = 0; i < count; ++i) {
        wchar_t line[64];
        std::swprintf(line, 64, L"qv %ls %05d", label, i);
        OutputDebugStringW(line);
    }
    return 0;
}

int ShowBoxes() {
    const int first = MessageBoxW(nullptr, L"First box", L"Ravlo", MB_OK);
    const int second =
        MessageBoxW(nullptr, L"文件被占用\n请关闭后重试", L"Ravlo 错误", MB_ABORTRETRYIGNORE | MB_ICONERROR);
    const int third = MessageBoxW(nullptr, L"继续安装?", L"确认", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
    // Each button id is a single digit, so the exit code encodes all three answers. IDOK 1,
    // IDRETRY 4 and IDYES 6 give 146.
    return first * 100 + second * 10 + third;
}

int HandleExceptions() {
    int handled = 0;
    try {
        throw std::runtime_error("thrown in the child");
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()) == "thrown in the child") handled |= 1;
    }
    // Bit 2 is set only if the vectored handler saw the exception and continued execution.
    RaiseException(kOwnException, 0, 0, nullptr);
    if (g_ownExceptionSeen) handled |= 2;
    return handled;
}

int Run(const std::vector<std::wstring>& args) {
    // A missing mode is the empty string, which falls through to exit code 255.
    const std::wstring mode = args.size() > 1 ? args[1] : L"";
    // Base 0 accepts decimal and 0x-prefixed hex, and a missing argument reads as 0. "exit
    // 4294967295" becomes -1 as an int and is reported as exit code 0xFFFFFFFF.
    auto number = [&](size_t index) { return args.size() > index ? std::wcstoul(args[index].c_str(), nullptr, 0) : 0; };

    if (mode == L"trace-ascii") {
        for (const wchar_t* line : {L"qv one", L"qv two", L"qv file:C:\\src\\a.cpp\r\n", L"qv "})
            OutputDebugStringW(line);
    } else if (mode == L"trace-cjk") {
        // Characters outside every ANSI code page too: a check mark and a pair of surrogates.
        for (const wchar_t* line : {L"qv 中文", L"qv 安装到 C:\\程序\\拉夫罗 \u2713", L"qv \U0001F600 end"})
            OutputDebugStringW(line);
    } else if (mode == L"trace-long") {
        // The line is 3 + 1015 + 2 + 3 = 1023 UTF-16 units.
        OutputDebugStringW((L"qv " + std::wstring(1015, L'x') + L"中文end").c_str());
    } else if (mode == L"trace-mixed") {
        OutputDebugStringW(L"qv w1 中");
        OutputDebugStringA("qv a1");
        OutputDebugStringA("qv a2");
        OutputDebugStringW(L"qv w2");
        OutputDebugStringW(L"qv w3");
        OutputDebugStringA("qv a3");
    } else if (mode == L"trace-wide-exception") {
        SendLineWithWideException(L"qv wide 中文");
        OutputDebugStringA("qv after");
        OutputDebugStringW(L"qv w after");
    } else if (mode == L"trace-many") {
        return TraceMany(static_cast<int>(number(2)), L"line");
    } else if (mode == L"trace-threads") {
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < number(2); ++t) {
            // Each thread labels its lines, as in "t2 中", and writes count numbered lines. The
            // temporary label lives until TraceMany returns.
            threads.emplace_back([t, count = static_cast<int>(number(3))] {
                TraceMany(count, (L"t" + std::to_wstring(t) + L" 中").c_str());
            });
        }
        for (std::thread& thread : threads) thread.join();
    } else if (mode == L"boxes") {
        return ShowBoxes();
    } else if (mode == L"notify") {
        // The handle arrives as the decimal text written by ListenerWindow::HandleText.
        const auto window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(number(2)));
        SendMessageW(window, WM_APP + 5, 1, 2);  // outside the listener's range
        // SendMessageW blocks until the listener's thread has handled the message, so it is
        // recorded before the child exits.
        SendMessageW(window, WM_USER + 1990, number(3), static_cast<LPARAM>(number(4)));
    } else if (mode == L"exceptions") {
        return HandleExceptions();
    } else if (mode == L"sleep") {
        OutputDebugStringW(L"qv sleeping");
        // Never returns, so the observer's timeout has to end the process.
        Sleep(INFINITE);
    } else if (mode == L"crash") {
        OutputDebugStringW(L"qv crashing");
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (mode == L"env") {
        for (size_t i = 2; i < args.size(); ++i) {
            wchar_t value[256];
            // A return of 0 means the variable is unset and leads to the " unset" line.
            const DWORD length = GetEnvironmentVariableW(args[i].c_str(), value, 256);
            OutputDebugStringW((L"qv " + args[i] + (length ? L"=" + std::wstring(value) : L" unset")).c_str());
        }
        wchar_t folder[MAX_PATH];
        // Reports the working folder the observer gave the child.
        GetCurrentDirectoryW(MAX_PATH, folder);
        OutputDebugStringW((L"qv cwd=" + std::wstring(folder)).c_str());
    } else if (mode == L"exit") {
        return static_cast<int>(number(2));
    } else {
        // Unknown modes exit with 255.
        return 255;
    }
    return 0;
}

}  // namespace

int main() {
    // First = 1 puts the handler ahead of other vectored handlers.
    AddVectoredExceptionHandler(1, &ContinueAfterKnownExceptions);
    int count = 0;
    // args[0] is the program path, so the mode is args[1].
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::vector<std::wstring> args(argv, argv + count);
    // The strings are copied into args before the block is freed.
    LocalFree(argv);
    return Run(args);
}
