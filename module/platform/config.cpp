#include "platform/config.h"

#include "platform/hw.h"

namespace linkinit {

namespace {

constexpr uint32_t kWindowMask = 0x0FFFFFFF;

constexpr uint32_t kApicBaseMsr = 0x1B;
constexpr uint64_t kApicGlobalEnable = uint64_t(1) << 11;
constexpr uint32_t kApicBaseMask = 0xFFFFF000;
constexpr uint32_t kApicIdRegister = 0x20;

constexpr uint32_t kTopologyLeaf = 0xB;
constexpr uint32_t kTopologyCoreLevel = 1;
constexpr uint32_t kPackageShiftMask = 0x1F;  // EAX bits 0..4

uint32_t config_window_address(const LinkContext* c, uint32_t packed) {
  return c->ecam_base + (packed & kWindowMask);
}

}  // namespace

uint32_t pack_config_address(uint8_t width, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off) {
  return (uint32_t(width) << 28) | (uint32_t(bus) << 20) | (uint32_t(dev & 0x1F) << 15) |
         (uint32_t(fn & 7) << 12) | (off & 0xFFF);
}

uint32_t config_read(const LinkContext* c, uint32_t packed) {
  const uint32_t addr = config_window_address(c, packed);
  switch (packed >> 28) {
    case 1: return hw::load8(addr);
    case 2: return hw::load16(addr);
    case 4: return hw::load32(addr);
    default: return 0;
  }
}

void config_write(const LinkContext* c, uint32_t packed, uint32_t value) {
  const uint32_t addr = config_window_address(c, packed);
  switch (packed >> 28) {
    case 1: hw::store8(addr, uint8_t(value)); break;
    case 2: hw::store16(addr, uint16_t(value)); break;
    case 4: hw::store32(addr, value); break;
    default: break;
  }
}

uint8_t cfg_read8(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off) {
  return uint8_t(config_read(c, pack_config_address(1, bus, dev, fn, off)));
}
uint16_t cfg_read16(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off) {
  return uint16_t(config_read(c, pack_config_address(2, bus, dev, fn, off)));
}
uint32_t cfg_read32(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off) {
  return config_read(c, pack_config_address(4, bus, dev, fn, off));
}
void cfg_write8(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off, uint8_t value) {
  config_write(c, pack_config_address(1, bus, dev, fn, off), value);
}
void cfg_write16(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off, uint16_t value) {
  config_write(c, pack_config_address(2, bus, dev, fn, off), value);
}
void cfg_write32(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off, uint32_t value) {
  config_write(c, pack_config_address(4, bus, dev, fn, off), value);
}

// The 64-bit registers are two 32-bit accesses, low half first.
uint64_t cfg_read64(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off) {
  const uint32_t addr = config_window_address(c, pack_config_address(0, bus, dev, fn, off));
  const uint32_t low = hw::load32(addr);
  const uint32_t high = hw::load32(addr + 4);
  return (uint64_t(high) << 32) | low;
}

void cfg_write64(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t off, uint32_t low,
                 uint32_t high) {
  const uint32_t addr = config_window_address(c, pack_config_address(0, bus, dev, fn, off));
  hw::store32(addr, low);
  hw::store32(addr + 4, high);
}

uint32_t update32(const LinkContext* c, Bdf b, uint32_t off, uint32_t and_mask, uint32_t or_value) {
  const uint32_t v = (cfg_read32(c, b, off) & and_mask) | or_value;
  cfg_write32(c, b, off, v);
  return v;
}

uint16_t update16(const LinkContext* c, Bdf b, uint32_t off, uint16_t and_mask, uint16_t or_value) {
  const uint16_t v = uint16_t((cfg_read16(c, b, off) & and_mask) | or_value);
  cfg_write16(c, b, off, v);
  return v;
}

uint8_t update8(const LinkContext* c, Bdf b, uint32_t off, uint8_t and_mask, uint8_t or_value) {
  const uint8_t v = uint8_t((cfg_read8(c, b, off) & and_mask) | or_value);
  cfg_write8(c, b, off, v);
  return v;
}

void run_reg_script(const LinkContext* c, Bdf b, const RegOp* ops, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    const RegOp& op = ops[i];
    if (op.kind == RegOp::kWrite32)
      cfg_write32(c, b, op.off, op.value);
    else
      update32(c, b, op.off, op.and_mask, op.value);
  }
}

void port_out8(uint16_t port, uint8_t value) { hw::out8(port, value); }

void halt_processor() { hw::halt(); }

uint32_t read_local_apic_id() {
  uint64_t base = hw::rdmsr(kApicBaseMsr);
  if (!(base & kApicGlobalEnable)) hw::wrmsr(kApicBaseMsr, base | kApicGlobalEnable);
  return hw::load32((uint32_t(base) & kApicBaseMask) + kApicIdRegister);
}

uint8_t local_socket_id() {
  const uint32_t id = read_local_apic_id();
  const uint32_t shift = hw::cpuid(kTopologyLeaf, kTopologyCoreLevel).eax & kPackageShiftMask;
  return uint8_t(((id >> 24) >> shift) & 1);
}

void fill_bytes(void* dst, uint32_t value, uint32_t count, uint8_t width) {
  // Volatile stores keep the compiler from turning the loops into a call.
  switch (width) {
    case 4: {
      volatile uint32_t* p = static_cast<uint32_t*>(dst);
      for (uint32_t i = 0; i < (count >> 2); ++i) p[i] = value;
      break;
    }
    case 2: {
      volatile uint16_t* p = static_cast<uint16_t*>(dst);
      for (uint32_t i = 0; i < (count >> 1); ++i) p[i] = uint16_t(value);
      break;
    }
    case 1: {
      volatile uint8_t* p = static_cast<uint8_t*>(dst);
      for (uint32_t i = 0; i < count; ++i) p[i] = uint8_t(value);
      break;
    }
    default: break;
  }
}

uint64_t shift_left64(uint32_t low, uint32_t high, uint8_t n) {
  if (n & 0x20) {
    high = low;
    low = 0;
  }
  const unsigned s = n & 0x1F;
  if (s) {
    high = (high << s) | (low >> (32 - s));
    low <<= s;
  }
  return (uint64_t(high) << 32) | low;
}

}  // namespace linkinit
