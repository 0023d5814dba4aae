// The debug image's console: every hardware event the module performs, as
// one line of the access trace on a 16550 UART, so that a board's serial
// capture reads exactly like the simulator's trace. The caller has set the
// UART up; the image only waits for the transmitter and sends.
//
// Built with LINKINIT_SERIAL_TRACE set to the UART's I/O base; in every other
// build these are empty and the image is the release image.
#pragma once

#include <stdint.h>

namespace linkinit::serial {

#ifdef LINKINIT_SERIAL_TRACE

// reg: the configuration address as the window decodes it (bus, device,
// function, offset); width: 8, 16 or 32.
void cfg_read(uint32_t reg, uint8_t width, uint32_t value);
void cfg_write(uint32_t reg, uint8_t width, uint32_t value);
void port_write(uint16_t port, uint8_t value);
void msr_read(uint32_t msr, uint64_t value);
void msr_write(uint32_t msr, uint64_t value);
void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx);
void mem_read32(uint32_t addr, uint32_t value);
void halt();
void spin();
void ret();

#else

inline void cfg_read(uint32_t, uint8_t, uint32_t) {}
inline void cfg_write(uint32_t, uint8_t, uint32_t) {}
inline void port_write(uint16_t, uint8_t) {}
inline void msr_read(uint32_t, uint64_t) {}
inline void msr_write(uint32_t, uint64_t) {}
inline void cpuid(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
inline void mem_read32(uint32_t, uint32_t) {}
inline void halt() {}
inline void spin() {}
inline void ret() {}

#endif

}  // namespace linkinit::serial
