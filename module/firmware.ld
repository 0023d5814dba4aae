/* The module as executed in place from flash at the top of the 4 GiB space.
 * Code and read-only data only: the module's writable memory is the block its
 * caller hands it and the stack. */
ENTRY(run_link_init)

/* Where the module sits: --defsym LINKINIT_FLASH_BASE=... and
 * LINKINIT_FLASH_SIZE=... place it elsewhere; by default it is the top
 * 32 KiB below 4 GiB. */
FLASH_SIZE = DEFINED(LINKINIT_FLASH_SIZE) ? LINKINIT_FLASH_SIZE : 32K;  /* whole 4 KiB pages */
FLASH_BASE = DEFINED(LINKINIT_FLASH_BASE) ? LINKINIT_FLASH_BASE : 0x100000000 - FLASH_SIZE;
CODE_BUDGET = DEFINED(VARIANT_CODE_BUDGET) ? VARIANT_CODE_BUDGET : 16K;  /* code and read-only data */
/* The last 16 bytes of the flash stay padding: at the top of the 4 GiB space
 * they hold the processor's reset vector (0xFFFFFFF0), which the boot
 * firmware owns. */
RESET_VECTOR_ROOM = 16;

/* The flash is placed by address below; the region only keeps code and
 * data apart. */
MEMORY {
  FLASH (rx)   : ORIGIN = 0, LENGTH = 4096M
  NOWHERE (rw) : ORIGIN = 0, LENGTH = 0    /* any writable byte overflows this */
}

SECTIONS {
  .text FLASH_BASE : { *(.text.run_link_init) *(.text .text.*) } > FLASH    /* entry at the flash base */
  .rodata : { *(SORT_BY_ALIGNMENT(.rodata .rodata.*)) } > FLASH    /* the widest alignment first: no padding */
  .pad    : { FILL(0xFFFFFFFF); . = FLASH_BASE + FLASH_SIZE - 1; BYTE(0xFF) } > FLASH
  .data (NOLOAD) : { *(.data .data.* .got .got.* .igot.* .iplt .plt .init_array* .fini_array* .ctors* .dtors* .tdata* .tbss*) } > NOWHERE
  .bss  (NOLOAD) : { *(.bss .bss.* COMMON) } > NOWHERE
  /* Debug information stays in the .elf only (not allocated, not in the .bin). */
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
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame*) *(.rel.*) }
}

ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "firmware must not have .data/.bss/.got/.init_array")
ASSERT(SIZEOF(.text) + SIZEOF(.rodata) <= CODE_BUDGET, "firmware code and read-only data exceed their budget")
ASSERT(ADDR(.rodata) + SIZEOF(.rodata) <= FLASH_BASE + FLASH_SIZE - RESET_VECTOR_ROOM, "firmware code reaches into the last 16 bytes of the flash, where the reset vector goes")
ASSERT(FLASH_BASE + FLASH_SIZE <= 0x100000000, "the flash must end at or below 4 GiB")
