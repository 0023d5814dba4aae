// Configuration access, the processor's identity, and the small helpers of
// the platform layer, observed through the machine's trace.
#include <gtest/gtest.h>

#include "platform/config.h"
#include "tests/support/fixture.h"

using namespace linkinit;
using fixture::grep;
using fixture::lines;

namespace {

// The line field is the exact trace text expected for one read, so a case checks how bus, device,
// function and offset are decoded as well as the value returned.
struct AddressCase {
  uint8_t bus, dev, fn;
  uint32_t off;
  const char* line;
};

// Excess bits of device, function and offset are dropped by the packing.
TEST(ConfigAccess, AddressesDecodeRelativeToTheWindow) {
  // Device keeps five bits, function three and offset twelve: 0x25 becomes 05, 9 becomes 1 and
  // 0xF1D4 becomes 1d4. No case sets up a register, so each read returns all ones.
  const AddressCase cases[] = {
      {0x12, 20, 2, 0xD4, "rd32 12:14.2+0d4 = ffffffff"},
      {0x00, 0x25, 0, 0x10, "rd32 00:05.0+010 = ffffffff"},
      {0x00, 2, 9, 0x10, "rd32 00:02.1+010 = ffffffff"},
      {0xFF, 31, 7, 0xF1D4, "rd32 ff:1f.7+1d4 = ffffffff"},
  };
  // A new platform per case keeps the trace down to the one read and the final ret.
  for (const AddressCase& k : cases) {
    fixture::Platform p;
    auto r = p.run_phase([&](LinkContext* c) { read32(c, reg(k.bus, k.dev, k.fn, k.off)); });
    EXPECT_EQ(lines(r), (std::vector<std::string>{k.line, "ret"})) << k.line;
  }
}

TEST(ConfigAccess, RegisterIsItsOffsetInTheWindow) {
  // Bus sits at bit 20, device at 15, function at 12: 0x01200000 + 0xA0000 + 0x2000 + 0xD4 =
  // 0x012A20D4.
  EXPECT_EQ(uint32_t(reg(0x12, 20, 2, 0xD4)), 0x012A20D4u);
  EXPECT_EQ(uint32_t(reg(0x00, 0x25, 9, 0x1FFF)), 0x00029FFFu);
  EXPECT_EQ(uint32_t(reg(0xFF, 31, 7, 0xFFC)), 0x0FFFFFFCu);
  // With the offset left out the low twelve bits are zero, so one can be added later without
  // carrying into the function number.
  EXPECT_EQ(uint32_t(reg(0x80, 13, 1) + 0x82C), 0x0806982Cu);
}

TEST(ConfigAccess, WidthsAndValuesOfAnExistingFunction) {
  fixture::Platform p;
  // Four different bytes show which lane an access touches: in little-endian order offset 0x161
  // holds 0x22 and 0x162 starts 0x4433.
  p.reg(0, 20, 0, 0x160, 0x44332211);
  auto r = p.run_phase([](LinkContext* c) {
    const Reg f = reg(0, 20, 0);
    EXPECT_EQ(read8(c, f + 0x161), 0x22);
    EXPECT_EQ(read16(c, f + 0x162), 0x4433);
    write8(c, f + 0x160, 0xAB);
    write16(c, f + 0x162, 0xCDEF);
    EXPECT_EQ(read32(c, f + 0x160), 0xCDEF22ABu);
  });
  // The trace pins the width of each access: a narrow write done as a 32-bit read and write would
  // leave the same final value but fail here.
  EXPECT_EQ(lines(r),
            (std::vector<std::string>{"rd8 00:14.0+161 = 22", "rd16 00:14.0+162 = 4433", "wr8 00:14.0+160 := ab",
                                      "wr16 00:14.0+162 := cdef", "rd32 00:14.0+160 = cdef22ab", "ret"}));
}

TEST(ConfigAccess, SixtyFourBitAccessesAreTwoHalvesLowFirst) {
  fixture::Platform p;
  p.reg(0, 17, 1, 0xE0, 0x11111111).reg(0, 17, 1, 0xE4, 0x22222222);
  auto r = p.run_phase([](LinkContext* c) {
    EXPECT_EQ(read64(c, reg(0, 17, 1, 0xE0)), 0x2222222211111111ull);
    write64(c, reg(0, 17, 1, 0xE0), 0x0000FFFFAAAA5555ull);
  });
  EXPECT_EQ(lines(r),
            (std::vector<std::string>{"rd32 00:11.1+0e0 = 11111111", "rd32 00:11.1+0e4 = 22222222",
                                      "wr32 00:11.1+0e0 := aaaa5555", "wr32 00:11.1+0e4 := 0000ffff", "ret"}));
}

TEST(ConfigAccess, UpdateKeepsTheMaskAndOrsTheValue) {
  fixture::Platform p;
  p.reg(1, 2, 3, 0x40, 0xF0F0F0F0);
  // (0xF0F0F0F0 & 0xFFFF0000) | 0x1234 = 0xF0F01234, which is both returned and left in the
  // register.
  p.run_phase([](LinkContext* c) { EXPECT_EQ(update32(c, reg(1, 2, 3, 0x40), 0xFFFF0000, 0x1234), 0xF0F01234u); });
  EXPECT_EQ(p.read32(1, 2, 3, 0x40), 0xF0F01234u);
}

TEST(LocalApic, EnabledBaseIsReadWithoutAWrite) {
  fixture::Platform p;
  // Bit 11 (0x800) is the APIC's global enable and is already set, so no wrmsr may appear in the
  // trace.
  p.scenario.cpu.apic_base_msr = 0x00000001FEE00900ull;  // high half ignored
  p.scenario.cpu.apic_id = 0x07000000;
  uint32_t id = 0;
  auto r = p.run_phase([&](LinkContext*) { id = read_local_apic_id(); });
  EXPECT_EQ(id, 0x07000000u);
  EXPECT_EQ(lines(r),
            (std::vector<std::string>{"rdmsr 0000001b = 00000001fee00900", "mrd32 fee00020 = 07000000", "ret"}));
}

TEST(LocalApic, DisabledBaseIsEnabledWithEveryOtherBitKept) {
  fixture::Platform p;
  // Only bit 11 is clear. The write must turn 0x100 into 0x900 and carry the high half, 3, back
  // unchanged; the unusual base shows that the ID is read at the MSR's address plus 0x20.
  p.scenario.cpu.apic_base_msr = 0x00000003FEC00100ull;
  auto r = p.run_phase([](LinkContext*) { read_local_apic_id(); });
  EXPECT_EQ(lines(r),
            (std::vector<std::string>{"rdmsr 0000001b = 00000003fec00100", "wrmsr 0000001b := 00000003fec00900",
                                      "mrd32 fec00020 = 00000000", "ret"}));
}

TEST(LocalApic, SocketIsBitZeroOfThePackageNumber) {
  struct Case {
    uint32_t apic_id, shift;
    uint8_t socket;
  };
  // The ID is the top byte: 0x12 >> 4 = 1 gives socket 1, 0x12 >> 5 = 0 gives socket 0. A shift of
  // 0x24 acts as 4.
  for (const Case& k : {Case{0x12000000, 4, 1}, Case{0x12000000, 5, 0}, Case{0x01000000, 0, 1}, Case{0x02000000, 0, 0},
                        Case{0x12000000, 0x24, 1}}) {
    fixture::Platform p;
    p.scenario.cpu.apic_id = k.apic_id;
    p.scenario.cpu.cpuid_b_1 = {k.shift, 0xFFFFFFFF, 0, 0};
    // Starts at a value no case expects, so a result that is never stored fails.
    uint8_t s = 0xFF;
    auto r = p.run_phase([&](LinkContext*) { s = local_socket_id(); });
    EXPECT_EQ(s, k.socket) << std::hex << k.apic_id << " shift " << k.shift;
    EXPECT_EQ(grep(r, "cpuid").size(), 1u);
  }
}

TEST(FillBytes, WholeSlotsOnlyAndNothingBeyondTheCount) {
  struct Case {
    uint8_t width;
    uint32_t count;
    unsigned written;
  };
  // A count that is no multiple of the width is rounded down: 7 bytes give three 2-byte slots or
  // one 4-byte slot. Width 3 writes nothing.
  for (const Case& k : {Case{1, 627, 627}, Case{2, 7, 6}, Case{4, 7, 4}, Case{4, 8, 8}, Case{3, 8, 0}}) {
    uint8_t buf[700];
    // 0xEE is none of the pattern's bytes, so every byte written counts as changed.
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    fill_bytes(buf, 0x11223344, k.count, k.width);
    unsigned changed = 0;
    for (uint8_t b : buf) changed += b != 0xEE;
    EXPECT_EQ(changed, k.written) << "width " << int(k.width) << " count " << k.count;
    if (k.width == 4 && k.written) {
      EXPECT_EQ(buf[0], 0x44);
    }
    if (k.width == 2) {
      EXPECT_EQ(buf[1], 0x33);
    }
  }
}

TEST(ShiftLeft64, BitFiveMovesTheLowHalfUp) {
  struct Case {
    uint32_t low, high;
    uint8_t n;
    uint64_t expected;
  };
  // From 32 up the low half lands in the high half and the old high half is lost: 1 << 40 sets bit
  // 8 of the high word. Below 32 the low half's top bits carry over, as 0x80000000 << 1 shows; a
  // count of 0 must carry nothing.
  for (const Case& k : {Case{1, 0, 40, 0x0000010000000000ull}, Case{1, 0, 0, 1}, Case{0x80000000, 0, 1, 0x100000000ull},
                        Case{0xFFFFFFFF, 0xFFFFFFFF, 63, 0x8000000000000000ull},
                        Case{0x12345678, 0x9ABCDEF0, 32, 0x1234567800000000ull},
                        Case{0x12345678, 0x9ABCDEF0, 4, 0xABCDEF0123456780ull}})
    EXPECT_EQ(shift_left64(k.low, k.high, k.n), k.expected) << int(k.n);
}

}  // namespace
