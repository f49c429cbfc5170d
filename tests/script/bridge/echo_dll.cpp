// bridge_echo.dll: exports with known results for the native call tests. Linked with --kill-at,
// so the __stdcall exports have plain names.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "tests/script/bridge/echo_exports.h"

#define ECHO_EXPORT extern "C" __declspec(dllexport)

namespace {
LONG g_countedCalls = 0;
}

// EchoStdN(a1..aN) and EchoCdeclN(a1..aN) -> echo::Mix of the arguments.
#define ECHO_PARAMS_0
#define ECHO_PARAMS_1 uint32_t a1
#define ECHO_PARAMS_2 ECHO_PARAMS_1, uint32_t a2
#define ECHO_PARAMS_3 ECHO_PARAMS_2, uint32_t a3
#define ECHO_PARAMS_4 ECHO_PARAMS_3, uint32_t a4
#define ECHO_PARAMS_5 ECHO_PARAMS_4, uint32_t a5
#define ECHO_PARAMS_6 ECHO_PARAMS_5, uint32_t a6
#define ECHO_PARAMS_7 ECHO_PARAMS_6, uint32_t a7
#define ECHO_PARAMS_8 ECHO_PARAMS_7, uint32_t a8
#define ECHO_PARAMS_12 ECHO_PARAMS_8, uint32_t a9, uint32_t a10, uint32_t a11, uint32_t a12
#define ECHO_PARAMS_20                                                                                      \
    ECHO_PARAMS_12, uint32_t a13, uint32_t a14, uint32_t a15, uint32_t a16, uint32_t a17, uint32_t a18, \
        uint32_t a19, uint32_t a20
#define ECHO_ARGS_0 0
#define ECHO_ARGS_1 a1
#define ECHO_ARGS_2 ECHO_ARGS_1, a2
#define ECHO_ARGS_3 ECHO_ARGS_2, a3
#define ECHO_ARGS_4 ECHO_ARGS_3, a4
#define ECHO_ARGS_5 ECHO_ARGS_4, a5
#define ECHO_ARGS_6 ECHO_ARGS_5, a6
#define ECHO_ARGS_7 ECHO_ARGS_6, a7
#define ECHO_ARGS_8 ECHO_ARGS_7, a8
#define ECHO_ARGS_12 ECHO_ARGS_8, a9, a10, a11, a12
#define ECHO_ARGS_20 ECHO_ARGS_12, a13, a14, a15, a16, a17, a18, a19, a20

#define ECHO_PAIR(n)                                                       \
    ECHO_EXPORT uint32_t __stdcall EchoStd##n(ECHO_PARAMS_##n) {           \
        const uint32_t words[] = {ECHO_ARGS_##n};                          \
        return echo::Mix(words, n);                                        \
    }                                                                      \
    ECHO_EXPORT uint32_t __cdecl EchoCdecl##n(ECHO_PARAMS_##n) {           \
        const uint32_t words[] = {ECHO_ARGS_##n};                          \
        return echo::Mix(words, n);                                        \
    }

ECHO_PAIR(0)
ECHO_PAIR(1)
ECHO_PAIR(2)
ECHO_PAIR(3)
ECHO_PAIR(4)
ECHO_PAIR(5)
ECHO_PAIR(6)
ECHO_PAIR(7)
ECHO_PAIR(8)
ECHO_PAIR(12)
ECHO_PAIR(20)

// The word itself, for checking argument conversions and result conversions.
ECHO_EXPORT uint32_t __stdcall EchoWord(uint32_t word) { return word; }

// The pointer itself ("ptr", "astr" and "wstr" results, including null).
ECHO_EXPORT const void* __stdcall EchoPointer(const void* pointer) { return pointer; }

ECHO_EXPORT uint32_t __stdcall StringLengthA(const char* text) {
    return text ? static_cast<uint32_t>(std::strlen(text)) : 0xFFFFFFFFu;
}

// Output parameters: a word stored through a pointer, UTF-16 text written into a caller's buffer.
ECHO_EXPORT BOOL __stdcall StoreWord(uint32_t* out, uint32_t value) {
    if (out == nullptr) return FALSE;
    *out = value;
    return TRUE;
}

ECHO_EXPORT BOOL __stdcall WriteWideText(wchar_t* out, uint32_t capacity) {
    const wchar_t text[] = L"\u4E2D\u6587 ok";  // "中文 ok"
    if (out == nullptr || capacity < sizeof(text) / sizeof(text[0])) return FALSE;
    std::wmemcpy(out, text, sizeof(text) / sizeof(text[0]));
    return TRUE;
}

// Sets the thread's last error to `code` and returns it.
ECHO_EXPORT uint32_t __stdcall SetErrorAndReturn(uint32_t code) {
    SetLastError(code);
    return code;
}

// Counts its calls, so a test can tell that a refused call never reached the library.
ECHO_EXPORT uint32_t __stdcall CountedCall(uint32_t, uint32_t, uint32_t) {
    return static_cast<uint32_t>(InterlockedIncrement(&g_countedCalls));
}
ECHO_EXPORT uint32_t __stdcall CountedCalls() { return static_cast<uint32_t>(g_countedCalls); }

// The caller's stack pointer at the call (the address just above the return address): the same
// value on every call from the same place while the caller's stack stays balanced.
ECHO_EXPORT uint32_t __cdecl ProbeStack() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))) + 8;
}

// (ESP + 4) % 16 at entry, ESP being where the return address lies: 0 when the caller aligned the
// stack to 16 bytes at the call, as code built for SSE expects. Written in assembly so that no
// prologue of a compiler moves ESP first.
asm(".text\n"
    ".globl _StackAlignment\n"
    "_StackAlignment:\n"
    "    leal 4(%esp), %eax\n"
    "    andl $15, %eax\n"
    "    ret\n"
    ".section .drectve\n"
    ".ascii \" -export:StackAlignment\"\n"
    ".text\n");

// Stores an SSE register with an aligned store into its own 16 bytes of stack: when the caller
// left the stack 16-byte aligned at the call, ESP - 28 is aligned; otherwise the store faults.
// Returns 1.
asm(".text\n"
    ".globl _AlignedStore\n"
    "_AlignedStore:\n"
    "    subl $28, %esp\n"
    "    xorps %xmm0, %xmm0\n"
    "    movaps %xmm0, (%esp)\n"
    "    addl $28, %esp\n"
    "    movl $1, %eax\n"
    "    ret\n"
    ".section .drectve\n"
    ".ascii \" -export:AlignedStore\"\n"
    ".text\n");

// A floating-point result, returned on the x87 stack (unsupported by the bridge, which must still
// leave the FPU stack balanced).
ECHO_EXPORT double __cdecl ReturnDouble() { return 1.5; }
