// Debug trace: single lines tagged "qv " sent to the debugger output. Every line is formatted
// into a fixed buffer of TraceLineCapacity UTF-16 units (tag and terminator included); longer
// messages are cut, never written past the buffer.
#pragma once

#include <windows.h>

namespace ravlo {

constexpr size_t TraceLineCapacity = 1024;

using TraceSink = void (*)(const wchar_t* line);

// printf-style formatting with the runtime library's wide rules (%s takes a wide string).
void QelTrace(const wchar_t* format, ...);

// The seam behind every trace line: OutputDebugStringW unless a test installs its own sink.
// nullptr restores the platform's; returns the previous sink.
TraceSink SetTraceSink(TraceSink sink);

// Three location lines for a failed platform call; `error` is the failed call's last error,
// taken before anything else could change it.
void QelTraceLastError(const wchar_t* message, const wchar_t* file, int line, DWORD error);

}  // namespace ravlo

#define QEL_TRACE(...) ::ravlo::QelTrace(__VA_ARGS__)
#define QEL_TRACE_LASTERROR(message) \
    ::ravlo::QelTraceLastError(L"" message, L"" __FILE__, __LINE__, ::GetLastError())
