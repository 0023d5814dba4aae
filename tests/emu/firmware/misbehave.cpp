// A firmware image that misbehaves on purpose, one way per case number in
// the first byte of its block, for the emulated route's failure reports.
// Each faulting instruction carries a global label, so a test can name the
// exact address the report must give.
#include <stdint.h>

#include "core/records.h"

namespace {

constexpr uint32_t kEcam = 0xE0000000;
constexpr uint32_t kScratch = kEcam | (20u << 15) | (1u << 12);  // 00:14.1
constexpr uint32_t kUnmapped = 0x30000000;

#define NOINLINE __attribute__((noinline))

NOINLINE uint32_t unaligned_read() {
  uint32_t v;
  asm volatile(".globl at_unaligned_read\nat_unaligned_read:\n\tmovl 0x9e(%1), %0"
               : "=r"(v)
               : "r"(kScratch)
               : "memory");
  return v;
}

NOINLINE void unaligned_write() {
  asm volatile(".globl at_unaligned_write\nat_unaligned_write:\n\tmovw %%ax, 0x9f(%0)" ::"r"(kScratch), "a"(0x1234)
               : "memory");
}

NOINLINE void flash_write() {
  asm volatile(".globl at_flash_write\nat_flash_write:\n\tmovl $1, at_flash_write" ::: "memory");
}

NOINLINE uint32_t unmapped_read() {
  uint32_t v;
  asm volatile(".globl at_unmapped_read\nat_unmapped_read:\n\tmovl (%1), %0" : "=r"(v) : "r"(kUnmapped) : "memory");
  return v;
}

NOINLINE void unmapped_write() {
  asm volatile(".globl at_unmapped_write\nat_unmapped_write:\n\tmovb $0x5a, (%0)" ::"r"(kUnmapped) : "memory");
}

NOINLINE void fetch_from_ram(uint32_t block) {
  asm volatile(".globl at_jump_to_ram\nat_jump_to_ram:\n\tjmp *%0" ::"r"(block) : "memory");
}

NOINLINE void fetch_unmapped() {
  asm volatile(".globl at_call_unmapped\nat_call_unmapped:\n\tcall *%0" ::"r"(kUnmapped) : "memory");
}

NOINLINE void runaway() {
  asm volatile(
      ".globl runaway_loop\nrunaway_loop:\n\tincl %%eax\n\tjmp runaway_loop\n.globl runaway_end\nrunaway_end:" ::
          : "eax");
}

NOINLINE uint8_t port_input() {
  uint8_t v;
  asm volatile(".globl at_port_input\nat_port_input:\n\tinb $0x61, %0" : "=a"(v));
  return v;
}

NOINLINE void wide_output() {
  asm volatile(".globl at_wide_output\nat_wide_output:\n\toutw %0, $0x80" ::"a"(uint16_t(0xBEEF)));
}

// The bytes beside the block share its pages, but are not the module's.
constexpr uint32_t kBlockSize = sizeof(linkinit::HostBlock);

NOINLINE void write_past_block(uint32_t block) {
  asm volatile(".globl at_write_past_block\nat_write_past_block:\n\tmovb $0x5a, %c1(%0)" ::"r"(block), "i"(kBlockSize)
               : "memory");
}

NOINLINE uint8_t read_before_block(uint32_t block) {
  uint8_t v;
  asm volatile(".globl at_read_before_block\nat_read_before_block:\n\tmovb -1(%1), %0"
               : "=q"(v)
               : "r"(block)
               : "memory");
  return v;
}

NOINLINE uint32_t read_across_block_end(uint32_t block) {
  uint32_t v;
  asm volatile(".globl at_read_across_block_end\nat_read_across_block_end:\n\tmovl %c2(%1), %0"
               : "=r"(v)
               : "r"(block), "i"(kBlockSize - 2)
               : "memory");
  return v;
}

// Accesses the processor splits into aligned pieces, some of which reach
// beyond the block although the access itself does not.
NOINLINE void unaligned_inside_block(uint32_t block) {
  asm volatile(
      ".globl at_unaligned_inside_block\nat_unaligned_inside_block:\n"
      "\tmovl (%0), %%eax\n\tmovl %c1(%0), %%edx\n\tmovl %%edx, 1(%0)\n\tmovl %%eax, %c2(%0)" ::"r"(block),
      "i"(kBlockSize - 4), "i"(kBlockSize - 5)
      : "eax", "edx", "memory");
}

NOINLINE uint32_t unaligned_read_across_block_end(uint32_t block) {
  uint32_t v;
  asm volatile(".globl at_unaligned_read_across_block_end\nat_unaligned_read_across_block_end:\n\tmovl %c2(%1), %0"
               : "=r"(v)
               : "r"(block), "i"(kBlockSize - 3)
               : "memory");
  return v;
}

NOINLINE void unaligned_write_across_block_end(uint32_t block) {
  asm volatile(
      ".globl at_unaligned_write_across_block_end\nat_unaligned_write_across_block_end:\n\tmovw %%ax, %c1(%0)" ::"r"(
          block),
      "i"(kBlockSize - 1), "a"(0xABCD)
      : "memory");
}

NOINLINE uint32_t unaligned_read_across_block_start(uint32_t block) {
  uint32_t v;
  asm volatile(".globl at_unaligned_read_across_block_start\nat_unaligned_read_across_block_start:\n\tmovl -1(%1), %0"
               : "=r"(v)
               : "r"(block)
               : "memory");
  return v;
}

// Aligned neighbours, back to back: what the emulator makes of an unaligned
// 32-bit read at +0x9e and of an unaligned 16-bit write at +0x9f, done on
// purpose by two instructions each.
NOINLINE void aligned_neighbours() {
  asm volatile(
      "movl 0x9c(%0), %%eax\n\tmovl 0xa0(%0), %%eax\n\t"
      "movb %%al, 0x9f(%0)\n\tmovb %%al, 0xa0(%0)" ::"r"(kScratch)
      : "eax", "memory");
}

// The local APIC ID register read two bytes into it.
NOINLINE uint32_t unaligned_apic_read() {
  uint32_t v;
  asm volatile(".globl at_unaligned_apic_read\nat_unaligned_apic_read:\n\tmovl 0xfee00022, %0" : "=r"(v)::"memory");
  return v;
}

// Read-modify-write on the stack, locked and not: the stores of these reach
// the emulator's write path as any other store does.
NOINLINE uint32_t stack_read_modify_write(uint32_t v) {
  uint32_t out;
  asm volatile(
      "pushl %1\n\t"
      "incl (%%esp)\n\t"
      "lock addl $0x100, (%%esp)\n\t"
      "movl $0x5a000000, %0\n\t"
      "xchgl %0, (%%esp)\n\t"
      "lock orl $0x1, (%%esp)\n\t"
      "addl (%%esp), %0\n\t"
      "addl $4, %%esp"
      : "=&r"(out)
      : "r"(v)
      : "memory", "cc");
  return out;
}

// A store that starts in the stack's last bytes and runs past its end.
NOINLINE void write_across_stack_end() {
  asm volatile(".globl at_write_across_stack_end\nat_write_across_stack_end:\n\tmovl %%eax, (%0)" ::"r"(0x000F3FFE),
               "a"(0x11223344)
               : "memory");
}

NOINLINE void halt() { asm volatile("hlt\n1:\tjmp 1b" ::: "memory"); }

NOINLINE void spin() {
  for (;;) asm volatile("jmp .");
}

NOINLINE void leaf(volatile uint8_t* seed) {
  volatile uint8_t buf[64];
  for (unsigned i = 0; i < sizeof buf; ++i) buf[i] = uint8_t(*seed + i);
  *seed = buf[7];
}

// One access of each kind, then a return.
NOINLINE void normal(uint32_t block) {
  const uint32_t v = *reinterpret_cast<volatile uint32_t*>(kScratch + 0x9C);
  *reinterpret_cast<volatile uint32_t*>(kScratch + 0x9C) = v + 1;
  asm volatile("outb %0, $0x80" ::"a"(uint8_t(0x42)));
  *reinterpret_cast<volatile uint32_t*>(block + 4) = v;
}

}  // namespace

// Subjects for the stack-depth tools. A chain of frames, each written
// through, so that painting sees all of it.
extern "C" NOINLINE void depth_chain(volatile uint8_t* seed) {
  volatile uint8_t buf[200];
  for (unsigned i = 0; i < sizeof buf; ++i) buf[i] = uint8_t(*seed ^ i);
  leaf(&buf[3]);
  *seed = buf[3];
}
// Not reachable from the entry.
extern "C" NOINLINE void depth_recursive(volatile uint32_t* n) {
  if (*n == 0) return;
  --*n;
  depth_recursive(n);
  ++*n;
}
extern "C" NOINLINE uint32_t depth_indirect(uint32_t (*f)(uint32_t)) { return f(3) + 1; }

// The caller's convention: the argument on the stack (the image passes
// arguments in registers inside).
extern "C" __attribute__((regparm(0))) void run_link_init(uint32_t block) {
  volatile uint8_t* b = reinterpret_cast<volatile uint8_t*>(block);
  switch (b[0]) {
    case 0:
      normal(block);
      return;
    case 1:
      b[1] = uint8_t(unaligned_read());
      return;
    case 2:
      unaligned_write();
      return;
    case 3:
      flash_write();
      return;
    case 4:
      b[1] = uint8_t(unmapped_read());
      return;
    case 5:
      unmapped_write();
      return;
    case 6:
      fetch_from_ram(block);
      return;
    case 7:
      fetch_unmapped();
      return;
    case 8:
      runaway();
      return;
    case 9:
      b[1] = port_input();
      return;
    case 10:
      wide_output();
      return;
    case 11:
      halt();
      return;
    case 12:
      spin();
    case 13:
      depth_chain(b + 1);
      return;
    case 14:
      write_past_block(block);
      return;
    case 15:
      b[1] = read_before_block(block);
      return;
    case 16:
      b[1] = uint8_t(read_across_block_end(block));
      return;
    case 17:
      unaligned_inside_block(block);
      return;
    case 18:
      b[1] = uint8_t(unaligned_read_across_block_end(block));
      return;
    case 19:
      unaligned_write_across_block_end(block);
      return;
    case 20:
      b[1] = uint8_t(unaligned_read_across_block_start(block));
      return;
    case 21:
      write_across_stack_end();
      return;
    case 22:
      aligned_neighbours();
      return;
    case 23:
      b[1] = uint8_t(unaligned_apic_read());
      return;
    case 24: {
      const uint32_t v = stack_read_modify_write(uint32_t(b[4]) | uint32_t(b[5]) << 8);
      for (int i = 0; i < 4; ++i) b[8 + i] = uint8_t(v >> (8 * i));
      return;
    }
  }
}

// Kept out of reach of the entry: what the check for floating-point and
// vector instructions must find.
extern "C" void uses_x87_and_mmx() { asm volatile("fld1\n\tfstp %%st(0)\n\tmovd %%eax, %%mm0\n\temms" ::: "memory"); }
