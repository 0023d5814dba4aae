// The configuration address of a register: the value that names it
// everywhere in the module.
//
// A register is named by one value, Reg: the configuration address with its
// width nibble clear, so bus, device, function and offset sit where the
// window decodes them and the register's memory address is ecam_base plus
// that value. A function's registers are its base plus their offsets.
#pragma once

#include <stdint.h>

namespace linkinit {

// Configuration address: access width in bytes in bits 28..31; bus 27..20,
// device 19..15, function 14..12, offset 11..0 as the window decodes them.
constexpr unsigned kConfigWidthShift = 28;
constexpr uint32_t kConfigWindowMask = 0x0FFFFFFF;

constexpr uint32_t pack_config_address(uint8_t width, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off) {
  return (uint32_t(width) << kConfigWidthShift) | (uint32_t(bus) << 20) | (uint32_t(dev & 0x1F) << 15) |
         (uint32_t(fn & 7) << 12) | (off & 0xFFF);
}

enum class Reg : uint32_t {};

constexpr Reg reg(uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off = 0) {
  return Reg(pack_config_address(0, bus, dev, fn, off));
}
// The register off bytes further into the same function.
constexpr Reg operator+(Reg r, uint32_t off) { return Reg(uint32_t(r) + off); }

}  // namespace linkinit
