/* The module as executed in place from flash at the top of the 4 GiB space.
 * Code and read-only data only: the module's writable memory is the block its
 * caller hands it and the stack. */
ENTRY(run_link_init)

FLASH_SIZE = 32K;          /* a multiple of the emulator's 4 KiB page */
CODE_BUDGET = DEFINED(VARIANT_CODE_BUDGET) ? VARIANT_CODE_BUDGET : 21K;  /* code and read-only data */

MEMORY {
  FLASH (rx)   : ORIGIN = 0x100000000 - FLASH_SIZE, LENGTH = FLASH_SIZE
  NOWHERE (rw) : ORIGIN = 0, LENGTH = 0    /* any writable byte overflows this */
}

SECTIONS {
  .text   : { *(.text.run_link_init) *(.text .text.*) } > FLASH    /* entry at the flash base */
  .rodata : { *(.rodata .rodata.*) } > FLASH
  .pad    : { FILL(0xFFFFFFFF); . = ORIGIN(FLASH) + LENGTH(FLASH) - 1; BYTE(0xFF) } > FLASH
  .data (NOLOAD) : { *(.data .data.* .got .got.* .igot.* .iplt .plt .init_array* .fini_array* .ctors* .dtors* .tdata* .tbss*) } > NOWHERE
  .bss  (NOLOAD) : { *(.bss .bss.* COMMON) } > NOWHERE
  .symtab 0 : { *(.symtab) }
  .strtab 0 : { *(.strtab) }
  .shstrtab 0 : { *(.shstrtab) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame*) *(.rel.*) }
}

ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "firmware must not have .data/.bss/.got/.init_array")
ASSERT(SIZEOF(.text) + SIZEOF(.rodata) <= CODE_BUDGET, "firmware code and read-only data exceed their budget")
