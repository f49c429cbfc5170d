#include "log/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

namespace ravlo {
namespace {

void PlatformSink(const wchar_t* line) { OutputDebugStringW(line); }

std::atomic<TraceSink> g_sink{&PlatformSink};

constexpr wchar_t kTag[] = L"qv ";
constexpr size_t kTagLength = 3;

void FormatAndSend(const wchar_t* format, va_list args) {
    wchar_t line[TraceLineCapacity];
    std::wmemcpy(line, kTag, kTagLength);
    // _vsnwprintf writes at most `count` units and returns -1 when it had to cut; the last unit
    // of the buffer is reserved for the terminator either way.
    const size_t count = TraceLineCapacity - kTagLength - 1;
    const int written = _vsnwprintf(line + kTagLength, count, format, args);
    line[(written < 0 || static_cast<size_t>(written) > count) ? TraceLineCapacity - 1
                                                               : kTagLength + static_cast<size_t>(written)] = L'\0';
    g_sink.load()(line);
}

}  // namespace

void QelTrace(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatAndSend(format, args);
    va_end(args);
}

TraceSink SetTraceSink(TraceSink sink) { return g_sink.exchange(sink ? sink : &PlatformSink); }

void QelTraceLastError(const wchar_t* message, const wchar_t* file, int line, DWORD error) {
    const std::wstring text(message);
    QelTrace((text + L"qv file:%s\r\n").c_str(), file);
    QelTrace((text + L"qv line:%d\r\n").c_str(), line);
    QelTrace((text + L"qv err:%d\r\n").c_str(), static_cast<int>(error));
}

}  // namespace ravlo
