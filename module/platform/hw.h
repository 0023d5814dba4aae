// The hardware seam: the only functions through which the module reaches the
// machine. The firmware implements them with volatile accesses and inline
// assembly (hw_firmware.cpp); the host build links the simulator's version.
#pragma once

#include <stdint.h>

namespace linkinit::hw {

uint8_t load8(uint32_t addr);
uint16_t load16(uint32_t addr);
uint32_t load32(uint32_t addr);
void store8(uint32_t addr, uint8_t value);
void store16(uint32_t addr, uint16_t value);
void store32(uint32_t addr, uint32_t value);

void out8(uint16_t port, uint8_t value);

uint64_t rdmsr(uint32_t msr);
void wrmsr(uint32_t msr, uint64_t value);

struct CpuidResult {
  uint32_t eax, ebx, ecx, edx;
};
CpuidResult cpuid(uint32_t leaf, uint32_t subleaf);

// hlt; should the processor ever resume, the endless loop.
[[noreturn]] void halt();
// The endless loop that only a platform reset ends.
[[noreturn]] void spin();

// Records hold 32-bit physical addresses; these convert them for access.
// In the image every address is physical, so the conversion is free.
#ifdef LINKINIT_FIRMWARE_BUILD
inline void* phys_to_ptr(uint32_t phys) { return reinterpret_cast<void*>(phys); }
inline uint32_t ptr_to_phys(const void* ptr) { return reinterpret_cast<uint32_t>(ptr); }
#else
void* phys_to_ptr(uint32_t phys);
uint32_t ptr_to_phys(const void* ptr);
#endif

}  // namespace linkinit::hw
