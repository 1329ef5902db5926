# Start-up of VELKRIS.COM. DOS enters at CS:0100 with CS = DS = ES = SS, the
# PSP at offset 0 and SP near the top of the segment. The C++ code is built
# with -m16 and uses 32-bit registers, so %esp's top half is cleared first.
        .code16gcc
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        movzwl  %sp, %esp
        # Too little memory for the stack above the bss: end at once (255).
        cmpl    $__stack_floor, %esp
        jb      too_little_memory
        andl    $-16, %esp
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep     stosb
        calll   VelkrisMain
        movb    $0x4c, %ah
        int     $0x21
too_little_memory:
        movw    $0x4cff, %ax
        int     $0x21
