// Register fields named once: the mask is the single source of truth and the
// shift is derived from it.
#pragma once

#include <stdint.h>

namespace linkinit {

// Builds masks from bit positions and reads or replaces the bits under them; being constexpr, it
// lets the static_asserts below test it at compile time.
constexpr uint32_t bit(unsigned n) { return uint32_t(1) << n; }

// The mask must be nonzero: with no set bit to stop on, the loop never ends.
constexpr unsigned lowest_set_bit(uint32_t mask) {
  unsigned n = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++n;
  }
  return n;
}

constexpr uint32_t genmask(unsigned high, unsigned low) {
  // Bit 31 has its own case because shifting a 32-bit value by 32 is undefined.
  return (high >= 31 ? 0xFFFFFFFFu : ((uint32_t(1) << (high + 1)) - 1)) & ~((uint32_t(1) << low) - 1);
}

struct Field {
  uint32_t mask;
  constexpr unsigned shift() const { return lowest_set_bit(mask); }
  constexpr uint32_t get(uint32_t reg) const { return (reg & mask) >> shift(); }
  constexpr uint32_t prep(uint32_t value) const { return (value << shift()) & mask; }
  // Value bits too wide for the field are dropped, so neighbouring fields keep their contents.
  constexpr uint32_t set(uint32_t reg, uint32_t value) const { return (reg & ~mask) | prep(value); }
};

constexpr Field field(unsigned high, unsigned low) { return Field{genmask(high, low)}; }

static_assert(genmask(23, 16) == 0x00FF0000u, "genmask");
static_assert(genmask(31, 24) == 0xFF000000u, "genmask");
static_assert(field(21, 16).set(0xFFFFFFFF, 0) == 0xFFC0FFFFu, "field");
static_assert(field(21, 16).get(0x00120000) == 0x12, "field");

}  // namespace linkinit
