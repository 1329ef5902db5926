/* VELKRIS.COM: one 64 KiB segment loaded at offset 0x100 behind the PSP.
   The start-up's code comes first, since DOS jumps to the first byte. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* No constructors run: nothing may need one. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "VELKRIS.COM has no start-up for static constructors")
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) *(.group) }
  /* What is left of the segment above the bss is the stack. */
  __stack_floor = ALIGN(__bss_end, 16) + 4096;
  ASSERT(__stack_floor <= 0xFFF0, "VELKRIS.COM: code, data and stack do not fit in 64 KiB")
}
