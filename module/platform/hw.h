// The hardware seam: the only functions through which the module reaches the
// machine. In the image they are inline volatile accesses and inline
// assembly, so a register access costs one load or store where it is made;
// the host build links the simulator's version.
#pragma once

#include <stdint.h>

#include "platform/serial_trace.h"

namespace linkinit::hw {

struct CpuidResult {
  uint32_t eax, ebx, ecx, edx;
};

#ifdef LINKINIT_FIRMWARE_BUILD

// 32-bit flat protected mode: every address is physical, configuration space
// and the local APIC are plain memory.
inline uint8_t load8(uint32_t addr) { return *reinterpret_cast<volatile uint8_t*>(addr); }
inline uint16_t load16(uint32_t addr) { return *reinterpret_cast<volatile uint16_t*>(addr); }
inline uint32_t load32(uint32_t addr) { return *reinterpret_cast<volatile uint32_t*>(addr); }
inline void store8(uint32_t addr, uint8_t value) { *reinterpret_cast<volatile uint8_t*>(addr) = value; }
inline void store16(uint32_t addr, uint16_t value) { *reinterpret_cast<volatile uint16_t*>(addr) = value; }
inline void store32(uint32_t addr, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(addr) = value; }

// The debug image announces a write, a halt or the loop before it happens
// (a reset write may be the last thing the console sends) and a read after.
inline void out8(uint16_t port, uint8_t value) {
  serial::port_write(port, value);
  asm volatile("outb %0, %1" ::"a"(value), "Nd"(port));
}

inline uint64_t rdmsr(uint32_t msr) {
  uint32_t lo, hi;
  asm volatile("rdmsr" : "=a"(lo), "=d"(hi) : "c"(msr));
  const uint64_t value = (uint64_t(hi) << 32) | lo;
  serial::msr_read(msr, value);
  return value;
}

inline void wrmsr(uint32_t msr, uint64_t value) {
  serial::msr_write(msr, value);
  asm volatile("wrmsr" ::"c"(msr), "a"(uint32_t(value)), "d"(uint32_t(value >> 32)) : "memory");
}

inline CpuidResult cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidResult r;
  asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
  serial::cpuid(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

// An empty for(;;) may be removed by the compiler; "jmp ." is a real loop.
[[noreturn]] inline void loop_forever() {
  for (;;) asm volatile("jmp .");
}

[[noreturn]] inline void spin() {
  serial::spin();
  loop_forever();
}

// hlt; should the processor ever resume, the endless loop.
[[noreturn]] inline void halt() {
  serial::halt();
  asm volatile("hlt" ::: "memory");
  loop_forever();
}

// Records hold 32-bit physical addresses; in the image the conversion is free.
inline void* phys_to_ptr(uint32_t phys) { return reinterpret_cast<void*>(phys); }
inline uint32_t ptr_to_phys(const void* ptr) { return reinterpret_cast<uint32_t>(ptr); }

#else

uint8_t load8(uint32_t addr);
uint16_t load16(uint32_t addr);
uint32_t load32(uint32_t addr);
void store8(uint32_t addr, uint8_t value);
void store16(uint32_t addr, uint16_t value);
void store32(uint32_t addr, uint32_t value);

void out8(uint16_t port, uint8_t value);

uint64_t rdmsr(uint32_t msr);
void wrmsr(uint32_t msr, uint64_t value);

CpuidResult cpuid(uint32_t leaf, uint32_t subleaf);

// hlt; should the processor ever resume, the endless loop.
[[noreturn]] void halt();
// The endless loop that only a platform reset ends.
[[noreturn]] void spin();

// Records hold 32-bit physical addresses; these convert them for access.
void* phys_to_ptr(uint32_t phys);
uint32_t ptr_to_phys(const void* ptr);

#endif

}  // namespace linkinit::hw
