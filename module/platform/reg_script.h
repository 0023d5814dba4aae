// Fixed register sequences as data: one row type and one walker. A row
// names its register by offset from one base, its width (8, 16 or 32 bits)
// and what is done to it, with masks and values as the register manual
// prints them.
//
//   rmw32(off, keep, set)    read, keep the bits of keep, OR set, write
//                            (rmw8 the same on a byte)
//   put32(off, value)        write value, no read (put8, put16)
//   strobe32(off, keep, v)   read once, keep, write kept | v
//   again32(off, v)          write kept | v again, with the bits the last
//                            strobe kept
//
// .when(gate) runs a row only when the walker's gates hold that bit (gate 0
// always holds); .shows(n) sets status byte 2 to n before the row, whether
// or not the row then runs.
#pragma once

#include <stdint.h>

#include "core/records.h"
#include "platform/config.h"

namespace linkinit {

struct LI_PACKED RegRow {
  enum Op : uint8_t { kUpdate, kPut, kStrobe, kAgain };
  // Offset in bits 11..0 (a function's configuration space), the width in
  // bits 13..12 as log2 of its bytes, the operation in bits 15..14.
  uint16_t spot;
  uint8_t gate;
  uint8_t status;  // status byte 2 shown before the row, 0 for none
  uint32_t keep;
  uint32_t value;

  // The operation and width together, bits 15..12.
  static constexpr unsigned kind_of(Op op, unsigned log2_width) { return unsigned(op) << 2 | log2_width; }
  constexpr unsigned kind() const { return spot >> 12; }
  constexpr uint16_t off() const { return spot & 0xFFF; }
  constexpr unsigned log2_width() const { return (spot >> 12) & 3; }  // 0..2: 1, 2 or 4 bytes
  constexpr Op op() const { return Op(spot >> 14); }
  constexpr RegRow when(uint8_t g) const { return RegRow{spot, g, status, keep, value}; }
  constexpr RegRow shows(uint8_t s) const { return RegRow{spot, gate, s, keep, value}; }
};
static_assert(sizeof(RegRow) == 12, "RegRow");

constexpr uint8_t kGateAlways = 0;

namespace reg_row {
// An offset beyond a function's 4 KiB stops the build where the table is
// written: the call to this non-constexpr function cannot be evaluated there.
inline void offset_outside_the_function() {}
constexpr uint16_t spot(uint16_t off, unsigned log2_width, RegRow::Op op) {
  return off > 0xFFF ? (offset_outside_the_function(), 0) : uint16_t(off | RegRow::kind_of(op, log2_width) << 12);
}
constexpr RegRow row(uint16_t off, unsigned log2_width, RegRow::Op op, uint32_t keep, uint32_t value) {
  return {spot(off, log2_width, op), 0, 0, keep, value};
}
}  // namespace reg_row

constexpr RegRow rmw8(uint16_t off, uint8_t keep, uint8_t set) {
  return reg_row::row(off, 0, RegRow::kUpdate, keep, set);
}
constexpr RegRow rmw32(uint16_t off, uint32_t keep, uint32_t set) {
  return reg_row::row(off, 2, RegRow::kUpdate, keep, set);
}
constexpr RegRow put8(uint16_t off, uint8_t value) { return reg_row::row(off, 0, RegRow::kPut, 0, value); }
constexpr RegRow put16(uint16_t off, uint16_t value) { return reg_row::row(off, 1, RegRow::kPut, 0, value); }
constexpr RegRow put32(uint16_t off, uint32_t value) { return reg_row::row(off, 2, RegRow::kPut, 0, value); }
constexpr RegRow strobe32(uint16_t off, uint32_t keep, uint32_t value) {
  return reg_row::row(off, 2, RegRow::kStrobe, keep, value);
}
constexpr RegRow again32(uint16_t off, uint32_t value) { return reg_row::row(off, 2, RegRow::kAgain, 0, value); }

// The walker. gates: bit n set when gate n holds; bit 0 is added here.
LINKINIT_CALLEE_POPS void walk_rows(const LinkContext* c, Reg base, const RegRow* rows, unsigned count, uint32_t gates);
template <unsigned N>
inline void run_rows(const LinkContext* c, Reg base, const RegRow (&rows)[N], uint32_t gates = 0) {
  walk_rows(c, base, rows, N, gates);
}

}  // namespace linkinit
