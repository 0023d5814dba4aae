/* The example boot firmware: one 64 KiB flash image at the top of the 4 GiB
 * space, the caller and the module executing in place, the reset vector in
 * its last 16 bytes. The stack is RAM below 0x00070000. */
ENTRY(reset_vector)

FLASH_BASE = 0xFFFF0000;
FLASH_SIZE = 64K;
__stack_top = 0x00070000;

MEMORY {
  FLASH (rx)   : ORIGIN = 0xFFFF0000, LENGTH = 64K
  NOWHERE (rw) : ORIGIN = 0, LENGTH = 0    /* no writable data: RAM is the block and the stack */
}

SECTIONS {
  .text : { *(.text .text.*) } > FLASH
  .rodata : { *(.rodata .rodata.*) } > FLASH
  .caller_config : { KEEP(*(.caller_config)) } > FLASH
  .pad    : { FILL(0xFFFFFFFF); . = 0xFFFFFEFF; BYTE(0xFF) } > FLASH   /* erased flash */
  /* real-mode code within reach of the vector */
  .reset16 0xFFFFFF00 : { *(.reset16) FILL(0xFFFFFFFF); . = 0xFFFFFFEF; BYTE(0xFF) } > FLASH
  .reset_vector 0xFFFFFFF0 : { KEEP(*(.reset_vector)) } > FLASH
  .data (NOLOAD) : { *(.data .data.* .got .got.* .init_array* .fini_array* .tdata* .tbss*) } > NOWHERE
  .bss  (NOLOAD) : { *(.bss .bss.* COMMON) } > NOWHERE
  /* The module's debug information, in the .elf only (for gdb on QEMU's -s). */
  .debug_info 0 : { *(.debug_info) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_line 0 : { *(.debug_line) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_str 0 : { *(.debug_str) }
  .debug_str_offsets 0 : { *(.debug_str_offsets) }
  .debug_addr 0 : { *(.debug_addr) }
  .debug_frame 0 : { *(.debug_frame) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_rnglists 0 : { *(.debug_rnglists) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_ranges 0 : { *(.debug_ranges) }
  .debug_loc 0 : { *(.debug_loc) }
  .symtab 0 : { *(.symtab) }
  .strtab 0 : { *(.strtab) }
  .shstrtab 0 : { *(.shstrtab) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame*) }
}

ASSERT(ADDR(.reset16) == 0xFFFFFF00, "reset.S addresses its table at offset 0xFF00 of the segment")
