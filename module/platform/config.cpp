/*
 * Builds 64-bit and compare-before-write register updates on the 32-bit accessors, derives a
 * one-bit socket number from the local APIC ID, and supplies fill, clear and shift helpers.
 * update64 goes through read64 and write64, so it makes four separate accesses and is not atomic.
 * The byte fill has two builds, string instructions or volatile loops, which round the count down
 * to whole slots alike.
 */
#include "platform/config.h"

#include "platform/hw.h"

namespace linkinit {

namespace {

constexpr uint32_t kApicBaseMsr = 0x1B;
constexpr uint64_t kApicGlobalEnable = uint64_t(1) << 11;
constexpr uint32_t kApicBaseMask = 0xFFFFF000;
constexpr uint32_t kApicIdRegister = 0x20;

constexpr uint32_t kTopologyLeaf = 0xB;
constexpr uint32_t kTopologyCoreLevel = 1;
constexpr uint32_t kPackageShiftMask = 0x1F;  // EAX bits 0..4

}  // namespace

uint64_t read64(const LinkContext* c, Reg r) {
  const uint32_t low = read32(c, r);
  return (uint64_t(read32(c, r + 4)) << 32) | low;
}

void write64(const LinkContext* c, Reg r, uint64_t value) {
  // Between the two stores the register holds the new low half beside the old high half.
  write32(c, r, uint32_t(value));
  write32(c, r + 4, uint32_t(value >> 32));
}

LINKINIT_CALLEE_POPS uint64_t update64(const LinkContext* c, Reg r, uint64_t and_mask, uint64_t or_value) {
  const uint64_t v = (read64(c, r) & and_mask) | or_value;
  write64(c, r, v);
  return v;
}

LINKINIT_CALLEE_POPS bool set_bit_state(const LinkContext* c, Reg r, uint32_t bit_mask, bool on, uint32_t companion) {
  const uint32_t v = read32(c, r);
  // Only bit_mask decides: if it already matches, companion is neither checked nor written. With v
  // = 5, bit_mask = 4, companion = 1 and on = false, 0 is written and a repeat call returns false.
  if (((v & bit_mask) != 0) == on) return false;
  write32(c, r, on ? v | bit_mask | companion : v & ~(bit_mask | companion));
  return true;
}

uint32_t read_local_apic_id() {
  uint64_t base = hw::rdmsr(kApicBaseMsr);
  if (!(base & kApicGlobalEnable)) hw::wrmsr(kApicBaseMsr, base | kApicGlobalEnable);
  // The low 12 bits of the MSR are flags, not address, so the value read before the enable still
  // serves: 0xFEE00900 gives 0xFEE00020.
  const uint32_t addr = (uint32_t(base) & kApicBaseMask) + kApicIdRegister;
  const uint32_t id = hw::load32(addr);
  // hw::load32 does not trace itself, unlike the configuration accessors, so the read is reported
  // here.
  serial::mem_read32(addr, id);
  return id;
}

uint8_t local_socket_id() {
  const uint32_t id = read_local_apic_id();
  const uint32_t shift = hw::cpuid(kTopologyLeaf, kTopologyCoreLevel).eax & kPackageShiftMask;
  // The APIC ID sits in bits 31..24; the shift drops the bits that number threads within a
  // package. ID 0x10 with shift 4 gives socket 1.
  return uint8_t(((id >> 24) >> shift) & 1);
}

#ifdef LINKINIT_FIRMWARE_BUILD

// String stores with the direction flag cleared for the fill and the
// caller's flags restored afterwards.
void fill_bytes(void* dst, uint32_t value, uint32_t count, uint8_t width) {
  uint32_t slots = count;
  switch (width) {
    case 4:
      slots >>= 2;
      asm volatile("pushfl; cld; rep stosl; popfl" : "+D"(dst), "+c"(slots) : "a"(value) : "memory", "cc");
      break;
    case 2:
      slots >>= 1;
      asm volatile("pushfl; cld; rep stosw; popfl" : "+D"(dst), "+c"(slots) : "a"(value) : "memory", "cc");
      break;
    case 1:
      asm volatile("pushfl; cld; rep stosb; popfl" : "+D"(dst), "+c"(slots) : "a"(value) : "memory", "cc");
      break;
    default:
      break;
  }
}

#else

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
    default:
      break;
  }
}

#endif

void clear_bytes(void* dst, uint32_t count) {
  fill_bytes(dst, 0, count, 4);
  // For count 7 the first fill writes one dword and this one the 3 bytes from offset 4.
  fill_bytes(static_cast<uint8_t*>(dst) + (count & ~3u), 0, count & 3u, 1);
}

uint64_t shift_left64(uint32_t low, uint32_t high, uint8_t n) {
  // Only the low six bits of n count. For n = 36 the low word first moves up whole, then both
  // shift by the remaining 4.
  if (n & 0x20) {
    high = low;
    low = 0;
  }
  const unsigned s = n & 0x1F;
  // A zero remainder must skip this, since shifting a 32-bit value right by 32 is undefined.
  if (s) {
    high = (high << s) | (low >> (32 - s));
    low <<= s;
  }
  return (uint64_t(high) << 32) | low;
}

}  // namespace linkinit
