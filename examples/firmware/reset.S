/* The first instructions of the machine: the processor starts in real mode
 * at 0xFFFFFFF0 with CS base 0xFFFF0000, so every offset below is the
 * address less that base. It loads a flat GDT, enters 32-bit protected mode
 * with caching left as reset left it, sets up the stack in RAM and calls
 * caller_main. Interrupts stay disabled throughout: there is no IDT. */

/* Where the linker script puts this section: its offset in the segment. */
#define RESET16_OFFSET 0xFF00
#define CODE_SELECTOR 0x08
#define DATA_SELECTOR 0x10

  .section .reset16, "ax"
  .code16
  .globl reset_entry16
reset_entry16:
  cli
  cld
  /* lgdtl: the 32-bit form loads all 32 bits of the table's base. */
  lgdtl %cs:(gdt_pointer - reset_entry16 + RESET16_OFFSET)
  movl %cr0, %eax
  orl $1, %eax                    /* PE; paging stays off */
  movl %eax, %cr0
  /* A far jump with a 32-bit offset reloads CS from the new table. */
  ljmpl $CODE_SELECTOR, $protected_entry

  .code32
protected_entry:
  movw $DATA_SELECTOR, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %ss
  movw %ax, %fs
  movw %ax, %gs
  movl $__stack_top, %esp
  xorl %ebp, %ebp
  call caller_main
1:
  hlt
  jmp 1b

  .p2align 3
gdt:
  .quad 0                         /* the null descriptor */
  .quad 0x00CF9B000000FFFF        /* 0x08: code, base 0, limit 4 GiB, 32-bit */
  .quad 0x00CF93000000FFFF        /* 0x10: data, base 0, limit 4 GiB, writable */
gdt_end:
gdt_pointer:
  .word gdt_end - gdt - 1
  .long gdt

/* The reset vector itself: 16 bytes at the top of the 4 GiB space. */
  .section .reset_vector, "ax"
  .code16
  .globl reset_vector
reset_vector:
  jmp reset_entry16
  .balign 16, 0xFF
