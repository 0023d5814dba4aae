// The configuration address of a register: the value that names it
// everywhere in the module.
//
// A register is named by one value, Reg: bus, device, function and offset
// where the window decodes them, so the register's memory address is
// ecam_base plus that value. A function's registers are its base plus their
// offsets.
#pragma once

#include <stdint.h>

namespace linkinit {

enum class Reg : uint32_t {};

// Bus in bits 27..20, device 19..15, function 14..12, offset 11..0; the
// excess bits of device, function and offset are dropped.
constexpr Reg reg(uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off = 0) {
  return Reg((uint32_t(bus) << 20) | (uint32_t(dev & 0x1F) << 15) | (uint32_t(fn & 7) << 12) | (off & 0xFFF));
}
// The register off bytes further into the same function.
constexpr Reg operator+(Reg r, uint32_t off) { return Reg(uint32_t(r) + off); }

}  // namespace linkinit
