/* long ravlo_guarded_call(const void* function, unsigned long* exceptionCode)
 *
 * Calls `function` without arguments below a frame of the thread's structured-exception chain
 * (FS:[0]) whose handler, ravlo_guard_handler, stores the code of an exception nobody above it
 * handled and resumes at ravlo_guard_resume with EBP pointing at this routine's frame again. The
 * frame record lies at EBP-24: {previous record, handler, exceptionCode}. EBX, ESI, EDI and ESP
 * are restored from this frame on both ways out, so a callee declared with another convention
 * or abandoned half-way leaves the caller as it was. */
    .text
    .globl  _ravlo_guarded_call
    .globl  _ravlo_guard_resume
    .def    _ravlo_guarded_call; .scl 2; .type 32; .endef
_ravlo_guarded_call:
    pushl   %ebp
    movl    %esp, %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    pushl   12(%ebp)                /* exceptionCode */
    pushl   $_ravlo_guard_handler
    pushl   %fs:0
    movl    %esp, %fs:0             /* the record is now the innermost frame */
    andl    $-16, %esp
    call    *8(%ebp)
_ravlo_guard_resume:                /* EAX: the callee's result, or the handler's */
    movl    -24(%ebp), %ecx         /* unlink the record (and any the callee left above it) */
    movl    %ecx, %fs:0
    leal    -12(%ebp), %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    ret
