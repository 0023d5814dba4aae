// Configuration-space access through the memory-mapped window at ecam_base,
// and the small helpers every phase shares.
#pragma once

#include <stdint.h>

#include "core/records.h"

namespace linkinit {

// Access width in bytes in bits 28..31; bus, device, function and offset
// below it in the layout of the memory-mapped window.
uint32_t pack_config_address(uint8_t width, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off);
uint32_t config_read(const LinkContext* c, uint32_t packed);
void config_write(const LinkContext* c, uint32_t packed, uint32_t value);

uint8_t cfg_read8(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off);
uint16_t cfg_read16(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off);
uint32_t cfg_read32(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off);
uint64_t cfg_read64(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off);
void cfg_write8(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off, uint8_t value);
void cfg_write16(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off, uint16_t value);
void cfg_write32(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off, uint32_t value);
void cfg_write64(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off, uint32_t low,
                 uint32_t high);

void port_out8(uint16_t port, uint8_t value);

// The halt instruction; should the processor ever resume, the endless loop.
[[noreturn]] void halt_processor();

uint32_t read_local_apic_id();
uint8_t local_socket_id();

// Width 1, 2 or 4; remainder bytes that do not make a whole slot are left alone.
void fill_bytes(void* dst, uint32_t value, uint32_t count, uint8_t width);
uint64_t shift_left64(uint32_t low, uint32_t high, uint8_t n);

// A register block on a bus: (bus, device, function).
struct Bdf {
  uint8_t bus;
  uint8_t dev;
  uint8_t fn;
};

inline uint8_t cfg_read8(const LinkContext* c, Bdf b, uint32_t off) { return cfg_read8(c, b.bus, b.dev, b.fn, off); }
inline uint16_t cfg_read16(const LinkContext* c, Bdf b, uint32_t off) { return cfg_read16(c, b.bus, b.dev, b.fn, off); }
inline uint32_t cfg_read32(const LinkContext* c, Bdf b, uint32_t off) { return cfg_read32(c, b.bus, b.dev, b.fn, off); }
inline uint64_t cfg_read64(const LinkContext* c, Bdf b, uint32_t off) { return cfg_read64(c, b.bus, b.dev, b.fn, off); }
inline void cfg_write8(const LinkContext* c, Bdf b, uint32_t off, uint8_t v) { cfg_write8(c, b.bus, b.dev, b.fn, off, v); }
inline void cfg_write16(const LinkContext* c, Bdf b, uint32_t off, uint16_t v) { cfg_write16(c, b.bus, b.dev, b.fn, off, v); }
inline void cfg_write32(const LinkContext* c, Bdf b, uint32_t off, uint32_t v) { cfg_write32(c, b.bus, b.dev, b.fn, off, v); }
inline void cfg_write64(const LinkContext* c, Bdf b, uint32_t off, uint64_t v) {
  cfg_write64(c, b.bus, b.dev, b.fn, off, uint32_t(v), uint32_t(v >> 32));
}

// Read, keep the bits of and_mask, OR in or_value, write. The one place
// that spells out read-modify-write; the others are built on it.
uint32_t update32(const LinkContext* c, Bdf b, uint32_t off, uint32_t and_mask, uint32_t or_value);
uint16_t update16(const LinkContext* c, Bdf b, uint32_t off, uint16_t and_mask, uint16_t or_value);
uint8_t update8(const LinkContext* c, Bdf b, uint32_t off, uint8_t and_mask, uint8_t or_value);
inline uint32_t or32(const LinkContext* c, Bdf b, uint32_t off, uint32_t bits) { return update32(c, b, off, 0xFFFFFFFFu, bits); }
inline uint32_t and32(const LinkContext* c, Bdf b, uint32_t off, uint32_t keep) { return update32(c, b, off, keep, 0); }

// Sequences given as tables: a fixed list of read-modify-writes or plain
// writes on one register block, walked by one loop.
struct RegOp {
  enum Kind : uint8_t { kUpdate32, kWrite32 } kind;
  uint16_t off;
  uint32_t and_mask;  // kUpdate32 only
  uint32_t value;     // OR value, or the whole value written
};
constexpr RegOp rmw32(uint16_t off, uint32_t and_mask, uint32_t or_value) {
  return RegOp{RegOp::kUpdate32, off, and_mask, or_value};
}
constexpr RegOp write32(uint16_t off, uint32_t value) { return RegOp{RegOp::kWrite32, off, 0, value}; }
void run_reg_script(const LinkContext* c, Bdf b, const RegOp* ops, unsigned count);
template <unsigned N>
inline void run_reg_script(const LinkContext* c, Bdf b, const RegOp (&ops)[N]) {
  run_reg_script(c, b, ops, N);
}

}  // namespace linkinit
