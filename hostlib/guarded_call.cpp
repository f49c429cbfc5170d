#include "hostlib/guarded_call.h"

extern "C" {

long ravlo_guarded_call(FARPROC function, unsigned long* exceptionCode);
extern char ravlo_guard_resume[];

// The frame record that ravlo_guarded_call links into the exception chain.
struct GuardFrame {
    void* previous;
    void* handler;
    unsigned long* exceptionCode;
};
constexpr DWORD kFrameBelowEbp = 24;  // the record's distance below the routine's EBP

// Called by the platform's dispatcher for an exception that every frame above the guard left
// unhandled. The foreign call is abandoned: execution resumes in ravlo_guarded_call, whose own
// registers come back from its frame. Frames the callee linked above the guard are dropped with its
// stack; no handler of the abandoned code runs again.
EXCEPTION_DISPOSITION __cdecl ravlo_guard_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                                  void* /*dispatcher*/) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    auto* frame = static_cast<GuardFrame*>(establisher);
    *frame->exceptionCode = record->ExceptionCode;
    const auto frameAddress = reinterpret_cast<DWORD>(establisher);
    context->Ebp = frameAddress + kFrameBelowEbp;
    context->Esp = frameAddress;
    context->Eip = reinterpret_cast<DWORD>(ravlo_guard_resume);
    context->Eax = static_cast<DWORD>(E_UNEXPECTED);
    return ExceptionContinueExecution;
}

}  // extern "C"

namespace ravlo {

GuardedResult CallGuarded(FARPROC entry) {
    unsigned long code = 0;
    GuardedResult outcome;
    // An exception code is never 0, so 0 after the call means it returned normally.
    outcome.result = static_cast<HRESULT>(ravlo_guarded_call(entry, &code));
    outcome.completed = code == 0;
    outcome.exceptionCode = code;
    return outcome;
}

}  // namespace ravlo
