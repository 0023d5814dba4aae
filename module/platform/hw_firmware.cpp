// The seam on the real machine: 32-bit flat protected mode, every address
// physical, configuration space and the local APIC as plain memory.
#include "platform/hw.h"

namespace linkinit::hw {

uint8_t load8(uint32_t addr) { return *reinterpret_cast<volatile uint8_t*>(addr); }
uint16_t load16(uint32_t addr) { return *reinterpret_cast<volatile uint16_t*>(addr); }
uint32_t load32(uint32_t addr) { return *reinterpret_cast<volatile uint32_t*>(addr); }
void store8(uint32_t addr, uint8_t value) { *reinterpret_cast<volatile uint8_t*>(addr) = value; }
void store16(uint32_t addr, uint16_t value) { *reinterpret_cast<volatile uint16_t*>(addr) = value; }
void store32(uint32_t addr, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(addr) = value; }

void out8(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" ::"a"(value), "Nd"(port)); }

uint64_t rdmsr(uint32_t msr) {
  uint32_t lo, hi;
  asm volatile("rdmsr" : "=a"(lo), "=d"(hi) : "c"(msr));
  return (uint64_t(hi) << 32) | lo;
}

void wrmsr(uint32_t msr, uint64_t value) {
  asm volatile("wrmsr" ::"c"(msr), "a"(uint32_t(value)), "d"(uint32_t(value >> 32)) : "memory");
}

CpuidResult cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidResult r;
  asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
  return r;
}

// An empty for(;;) may be removed by the compiler; "jmp ." is a real loop.
void spin() {
  for (;;) asm volatile("jmp .");
}

void halt() {
  asm volatile("hlt" ::: "memory");
  spin();
}


}  // namespace linkinit::hw
