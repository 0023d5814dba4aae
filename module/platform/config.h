// Configuration-space access through the memory-mapped window at ecam_base,
// and the small helpers every phase shares. Every access of the module goes
// through the accessors below; in the image they come down to one load or
// store at the place of use.
#pragma once

#include <stdint.h>

#include "core/records.h"
#include "core/reg.h"
#include "platform/hw.h"

namespace linkinit {

inline uint32_t window_address(const LinkContext* c, Reg r) { return c->ecam_base + uint32_t(r); }

// Calling conventions of the image for the functions called from many
// places. LINKINIT_BYTE_ON_STACK: everything after the first argument
// travels on the stack, for functions called with small constants (a status
// byte, a link's register block): pushing one takes two bytes of code,
// loading it into a register five. A function that removes its stack
// arguments as it returns saves the adjustment at every call.
#ifdef LINKINIT_FIRMWARE_BUILD
#define LINKINIT_BYTE_ON_STACK __attribute__((regparm(1), stdcall))
#define LINKINIT_CALLEE_POPS __attribute__((stdcall))
#else
#define LINKINIT_BYTE_ON_STACK
#define LINKINIT_CALLEE_POPS
#endif

// The debug image keeps one copy of each accessor with its console line.
#ifdef LINKINIT_SERIAL_TRACE
#define LINKINIT_ACCESSOR [[gnu::noinline]] inline
#else
#define LINKINIT_ACCESSOR inline
#endif

LINKINIT_ACCESSOR uint8_t read8(const LinkContext* c, Reg r) {
  const uint8_t v = hw::load8(window_address(c, r));
  serial::cfg_read(uint32_t(r), 8, v);
  return v;
}
LINKINIT_ACCESSOR uint16_t read16(const LinkContext* c, Reg r) {
  const uint16_t v = hw::load16(window_address(c, r));
  serial::cfg_read(uint32_t(r), 16, v);
  return v;
}
LINKINIT_ACCESSOR uint32_t read32(const LinkContext* c, Reg r) {
  const uint32_t v = hw::load32(window_address(c, r));
  serial::cfg_read(uint32_t(r), 32, v);
  return v;
}
LINKINIT_ACCESSOR void write8(const LinkContext* c, Reg r, uint8_t value) {
  serial::cfg_write(uint32_t(r), 8, value);
  hw::store8(window_address(c, r), value);
}
LINKINIT_ACCESSOR void write16(const LinkContext* c, Reg r, uint16_t value) {
  serial::cfg_write(uint32_t(r), 16, value);
  hw::store16(window_address(c, r), value);
}
LINKINIT_ACCESSOR void write32(const LinkContext* c, Reg r, uint32_t value) {
  serial::cfg_write(uint32_t(r), 32, value);
  hw::store32(window_address(c, r), value);
}

// A 64-bit register is two 32-bit accesses, low half first.
uint64_t read64(const LinkContext* c, Reg r);
void write64(const LinkContext* c, Reg r, uint64_t value);

// Read, keep the bits of and_mask, OR in or_value, write; returns the value
// written. The one place that spells out read-modify-write; the others are
// built on it. Inline: at a call site it is the read, two ALU operations and
// the write, no larger than the call with its four arguments would be. The
// debug image keeps one copy, as it does of the accessors, which removes its
// stack argument itself: some fifty call sites each save the adjustment.
LINKINIT_ACCESSOR LINKINIT_CALLEE_POPS uint32_t update32(const LinkContext* c, Reg r, uint32_t and_mask,
                                                         uint32_t or_value) {
  const uint32_t v = (read32(c, r) & and_mask) | or_value;
  write32(c, r, v);
  return v;
}
LINKINIT_ACCESSOR LINKINIT_CALLEE_POPS uint8_t update8(const LinkContext* c, Reg r, uint8_t and_mask,
                                                       uint8_t or_value) {
  const uint8_t v = uint8_t((read8(c, r) & and_mask) | or_value);
  write8(c, r, v);
  return v;
}
// A 64-bit register: two reads, low half first, then two writes.
LINKINIT_CALLEE_POPS uint64_t update64(const LinkContext* c, Reg r, uint64_t and_mask, uint64_t or_value);
inline uint64_t or64(const LinkContext* c, Reg r, uint64_t bits) { return update64(c, r, ~uint64_t(0), bits); }
inline uint32_t or32(const LinkContext* c, Reg r, uint32_t bits) { return update32(c, r, 0xFFFFFFFFu, bits); }
inline uint32_t and32(const LinkContext* c, Reg r, uint32_t keep) { return update32(c, r, keep, 0); }
inline uint8_t or8(const LinkContext* c, Reg r, uint8_t bits) { return update8(c, r, 0xFF, bits); }
inline uint8_t and8(const LinkContext* c, Reg r, uint8_t keep) { return update8(c, r, keep, 0); }

// Compare before write, for settings whose change asks for a reset: when
// bit_mask is not already in the wanted state, writes the register with it
// (and companion) set or cleared. True when it wrote.
LINKINIT_CALLEE_POPS bool set_bit_state(const LinkContext* c, Reg r, uint32_t bit_mask, bool on,
                                        uint32_t companion = 0);

inline void port_out8(uint16_t port, uint8_t value) { hw::out8(port, value); }

// The halt instruction; should the processor ever resume, the endless loop.
[[noreturn]] inline void halt_processor() { hw::halt(); }

uint32_t read_local_apic_id();
uint8_t local_socket_id();

// Width 1, 2 or 4; remainder bytes that do not make a whole slot are left alone.
void fill_bytes(void* dst, uint32_t value, uint32_t count, uint8_t width);
// Zeroes count bytes: whole dwords, then the bytes left over.
void clear_bytes(void* dst, uint32_t count);
uint64_t shift_left64(uint32_t low, uint32_t high, uint8_t n);

}  // namespace linkinit
