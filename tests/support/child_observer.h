// Runs a real Windows program as a debuggee and observes what it does not print: its debug
// output lines and the message boxes it shows (which are answered from a queue).
#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace ravlo::test {

// Exit code of a child ended because its run exceeded the timeout.
constexpr DWORD kTimedOutExitCode = 0xDEAD;

struct RunOptions {
    std::wstring exe;
    std::wstring arguments;   // the command line after the quoted program path
    std::wstring workingDir;  // empty: the caller's current folder
    // Added to the caller's environment; a name already present (any case) is replaced.
    std::vector<std::pair<std::wstring, std::wstring>> environment;
    std::chrono::milliseconds timeout{60000};
    // Button ids (IDOK, IDYES, IDRETRY, ...) for the dialogs, one per dialog in the order they
    // appear. An empty queue, or an id the dialog has no button for, answers with its default
    // button.
    std::deque<int> answers;
};

struct ObservedBox {
    std::wstring caption;
    std::wstring text;         // the dialog's static texts, joined with "\n"
    std::vector<int> buttons;  // ids of its buttons, in window order
    int answer = 0;            // the button id that was pressed
};

struct ObservedRun {
    bool started = false;
    DWORD startError = 0;  // CreateProcessW's last error when !started
    DWORD processId = 0;
    DWORD exitCode = 0;
    bool timedOut = false;                 // the child was terminated with kTimedOutExitCode
    DWORD unhandledException = 0;          // code of an exception the child left unhandled, 0 if none
    std::vector<std::wstring> traceLines;  // every debug output line, in order, as UTF-16
    std::vector<ObservedBox> boxes;        // every dialog answered, in order
};

// Starts the child, runs it to its end (or the timeout) and returns what was observed. Only the
// child itself is observed, not the programs it starts. Dialogs appear only with an X display
// (tests that expect them run under Xvfb). Debug events go to the calling thread, which is
// busy until the child ends.
ObservedRun RunObserved(const RunOptions& options);

}  // namespace ravlo::test
