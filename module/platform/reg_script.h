// Fixed register sequences as data: one row type and one walker. A row
// names its register by offset from one base, its width (8, 16, 32 or 64
// bits) and what is done to it, with masks and values as the register
// manual prints them. A 64-bit row's masks apply to the low half; the high
// half is written back as read.
//
//   rmw32(off, keep, set)    read, keep the bits of keep, OR set, write
//   put32(off, value)        write value, no read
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
  uint16_t off;
  uint8_t width;  // bytes: 1, 2, 4 or 8
  Op op;
  uint8_t gate;
  uint8_t status;  // status byte 2 shown before the row, 0 for none
  uint32_t keep;
  uint32_t value;

  constexpr RegRow when(uint8_t g) const { return RegRow{off, width, op, g, status, keep, value}; }
  constexpr RegRow shows(uint8_t s) const { return RegRow{off, width, op, gate, s, keep, value}; }
};

constexpr uint8_t kGateAlways = 0;

constexpr RegRow rmw8(uint16_t off, uint8_t keep, uint8_t set) { return {off, 1, RegRow::kUpdate, 0, 0, keep, set}; }
constexpr RegRow rmw16(uint16_t off, uint16_t keep, uint16_t set) { return {off, 2, RegRow::kUpdate, 0, 0, keep, set}; }
constexpr RegRow rmw32(uint16_t off, uint32_t keep, uint32_t set) { return {off, 4, RegRow::kUpdate, 0, 0, keep, set}; }
constexpr RegRow rmw64(uint16_t off, uint32_t keep, uint32_t set) { return {off, 8, RegRow::kUpdate, 0, 0, keep, set}; }
constexpr RegRow put8(uint16_t off, uint8_t value) { return {off, 1, RegRow::kPut, 0, 0, 0, value}; }
constexpr RegRow put16(uint16_t off, uint16_t value) { return {off, 2, RegRow::kPut, 0, 0, 0, value}; }
constexpr RegRow put32(uint16_t off, uint32_t value) { return {off, 4, RegRow::kPut, 0, 0, 0, value}; }
constexpr RegRow strobe32(uint16_t off, uint32_t keep, uint32_t value) {
  return {off, 4, RegRow::kStrobe, 0, 0, keep, value};
}
constexpr RegRow again32(uint16_t off, uint32_t value) { return {off, 4, RegRow::kAgain, 0, 0, 0, value}; }

// The walker. gates: bit n set when gate n holds; bit 0 is added here.
void walk_rows(const LinkContext* c, Reg base, const RegRow* rows, unsigned count, uint32_t gates);
template <unsigned N>
inline void run_rows(const LinkContext* c, Reg base, const RegRow (&rows)[N], uint32_t gates = 0) {
  walk_rows(c, base, rows, N, gates);
}

}  // namespace linkinit
