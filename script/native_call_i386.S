/* uint32_t ravlo_call_words(const void* function, const uint32_t* words, uint32_t count)
 *
 * Calls `function` with the `count` 32-bit words as its stack arguments (words[0] at the lowest
 * address) and returns its EAX. The stack pointer is kept in EBX, which every convention
 * preserves, and put back after the call: __stdcall callees that removed their arguments,
 * __cdecl callees that did not, and callees declared with the wrong convention all leave the
 * caller's stack as it was. A callee that returned a floating-point value left it on the x87
 * stack; it is dropped so that the FPU stack stays balanced for the caller's own arithmetic. */
    .text
    .globl  _ravlo_call_words
    .def    _ravlo_call_words; .scl 2; .type 32; .endef
_ravlo_call_words:
    pushl   %ebp
    movl    %esp, %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    movl    %esp, %ebx              /* the stack pointer to come back to */
    movl    12(%ebp), %esi          /* words */
    movl    16(%ebp), %ecx          /* count */
    leal    (,%ecx,4), %eax         /* keep ESP 16-byte aligned once the words are pushed */
    movl    %esp, %edx
    subl    %eax, %edx
    andl    $15, %edx
    subl    %edx, %esp
1:  testl   %ecx, %ecx              /* push the words, last to first */
    jz      2f
    pushl   -4(%esi,%ecx,4)
    decl    %ecx
    jmp     1b
2:  fnstsw  %ax                     /* x87 stack top before the call */
    movw    %ax, %di
    call    *8(%ebp)
    movl    %ebx, %esp              /* whatever the callee removed */
    movl    %eax, %esi              /* the result */
    fnstsw  %ax
    xorw    %di, %ax
    testw   $0x3800, %ax            /* the stack top moved: a floating-point result to drop */
    jz      3f
    fstp    %st(0)
3:  movl    %esi, %eax
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    ret
