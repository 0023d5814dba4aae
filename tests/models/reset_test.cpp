// Platform resets: what was programmed for the next reset takes effect only
// then, links train by their rates, fields and cables, registers persist, and
// the module's own reset through the reset control register.
#include <gtest/gtest.h>

#include <string>

#include "tests/models/board.h"

namespace {

using boardtest::Board;
using sim::EndRef;
using sim::kHub0;
using sim::kSocket0;

constexpr EndRef kSocketEnd{kSocket0, 0};
constexpr EndRef kHubEnd{kHub0, 0};
// Both ends show training in bit 26: the socket at offset 0x80 and the hub at 0x840.
constexpr uint32_t kTrained = 1u << 26;

// Builds a scenario with one cable between socket 0 link 0 and hub 0 link 0. Each argument lands
// under its own table header, and an empty one leaves that table at its defaults. The text ends
// inside [platform.wires], so anything appended must open a new table first.
std::string one_link(const std::string& socket_keys, const std::string& link_keys, const std::string& hub_keys) {
  return "[platform]\n[platform.socket0]\n" + socket_keys + "\n[platform.socket0.link0]\n" + link_keys +
         "\n[platform.hub0]\n" + hub_keys + "\n[platform.wires]\n\"socket0.link0\" = \"hub0.link0\"\n";
}

TEST(ModelReset, ALinkTrainsWhenFieldedAndBothEndsRunOneSupportedRate) {
  struct Case {
    const char* what;
    std::string socket, link, hub;
    bool trained;
  } cases[] = {
      {"field set, both at code 22", "", "rate = 22", "rate_field = 1", true},
      {"socket link field never set", "link_field = 0", "rate = 22", "rate_field = 1", false},
      {"socket at 18, hub at 22", "", "rate = 18", "rate_field = 1", false},
      {"hub without a rate", "", "rate = 0", "rate_field = 3", false},
      {"both at 24, above the socket link's highest", "", "max_rate = 22\nrate = 24", "rate_field = 2", false},
  };
  // No reset is requested here: building the Board already powers the platform on and decides
  // whether the link trains. The fourth row sets the socket to rate 0 against a hub without a
  // rate, so two ends that both lack a rate do not count as agreeing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board b(one_link(c.socket, c.link, c.hub));
    EXPECT_EQ(b.chips.end(kSocketEnd).trained, c.trained);
    EXPECT_EQ((b.read(0xFF, 2, 1, 0x80) & kTrained) != 0, c.trained);
    EXPECT_EQ((b.read(0x00, 13, 0, 0x840) & kTrained) != 0, c.trained);
    EXPECT_EQ(b.read(0xFF, 2, 1, 0x80) & 1, 1u) << "cabled: alive whether trained or not";
  }
}

TEST(ModelReset, TargetRateAndHubRateTakeEffectAtTheReset) {
  Board b(one_link("", "min_rate = 18\nmax_rate = 24", "rate_field = 1"));
  ASSERT_FALSE(b.chips.end(kSocketEnd).trained) << "power-on at 18 against the hub's 22";
  // Offset 0x54 holds the target rate, while the low seven bits of 0x50 show the rate in use.
  b.write(0xFF, 2, 1, 0x54, 22);
  EXPECT_EQ(b.read(0xFF, 2, 1, 0x50) & 0x7F, 18u) << "the target waits for the reset";
  b.reset();
  EXPECT_EQ(b.read(0xFF, 2, 1, 0x50) & 0x7F, 22u);
  // The target survives the reset, so the next reset applies 22 again unless it is rewritten. That
  // is why the link fails further down once the hub has moved to 24.
  EXPECT_EQ(b.read(0xFF, 2, 1, 0x54), 22u);
  EXPECT_TRUE(b.chips.end(kSocketEnd).trained);

  // Field value 2 selects code 24 and value 1 selects 22. The register shows the new field at
  // once, but the hub's running rate_code follows only at the reset.
  b.chips.set_hub_rate_field(b.machine, 2);
  EXPECT_EQ(b.read(0x00, 20, 2, 0xD0) & 3, 2u);
  EXPECT_TRUE(b.chips.end(kSocketEnd).trained) << "the hub keeps its rate until the reset";
  b.reset();
  EXPECT_FALSE(b.chips.end(kSocketEnd).trained) << "hub at 24, socket link still at 22";
  EXPECT_EQ(b.chips.end(kHubEnd).rate_code, 24);
  b.write(0xFF, 2, 1, 0x54, 24);
  b.reset();
  EXPECT_TRUE(b.chips.end(kHubEnd).trained);
  EXPECT_EQ(b.chips.resets(), 3u);
  // Resets requested through b.reset() are not counted as the module's own.
  EXPECT_EQ(b.chips.module_resets(), 0u);
}

TEST(ModelReset, RegistersPersistAndSettingsTakeEffectAtTheReset) {
  Board b(one_link("", "", ""));
  b.write(0x00, 20, 1, 0x9C, 0xA4001110);
  b.write(0x00, 20, 1, 0xA0, 0xE105E102);
  b.write(0xFF, 2, 1, 0x6C, 1u << 22);  // link option bit
  b.write(0x00, 16, 0, 0xF8, 0x11111164);
  // The register writes are stored at once, but setup and link_params hold what the link ends run
  // with, and they pick up the new values only at the reset.
  EXPECT_EQ(b.chips.end(kSocketEnd).setup, 0u);
  EXPECT_EQ(b.chips.end(kHubEnd).link_params, 0u);
  b.reset();
  // These two registers carry the progress code and the fatal history, which would be lost if a
  // reset cleared them.
  EXPECT_EQ(b.read(0x00, 20, 1, 0x9C), 0xA4001110u);
  EXPECT_EQ(b.read(0x00, 20, 1, 0xA0), 0xE105E102u);
  EXPECT_EQ(b.read(0xFF, 2, 1, 0x6C), 1u << 22);
  EXPECT_EQ(b.chips.end(kSocketEnd).setup, 1u << 22);
  EXPECT_EQ(b.chips.end(kHubEnd).link_params, 0x11111164u);
}

TEST(ModelReset, RisingResetControlBitResetsThePlatformFromInsideTheCall) {
  // The [regs] entry starts hub 0's reset control register with bit 10 already set, so the first
  // write of 0x400 is no rising edge. The source value 0x34 sits in bits 0..6 of the link field
  // register; the write below puts it in bits 8..14 and adds the valid bit 15, which makes 0xB400.
  Board b(one_link("link_field = 0\nlink_field_source = 0x34", "", "") +
          "[platform.hub1]\n[regs]\n\"00:14.2+0cc\" = 0x00000400\n");
  ASSERT_FALSE(b.chips.end(kSocketEnd).trained);
  // What the untrained-link reset writes: the field from bits 0..6.
  b.write(0xFF, 0, 0, 0xC0, 0x00003400 | 0x8000);
  b.write(0x00, 20, 2, 0xCC, 0x400);  // already set: no edge
  // Clearing the bit first gives hub 1 a real rising edge, so the zero reset count below is due to
  // the hub and not to a missing edge.
  b.write(0x80, 20, 2, 0xCC, 0x000);
  b.write(0x80, 20, 2, 0xCC, 0x400);  // I/O hub 1's register resets nothing
  EXPECT_EQ(b.chips.resets(), 0u);
  b.machine.wrmsr(0x1B, 0xFEE00000);  // the module's APIC enable, undone by the reset
  // The bit must fall before it can rise again; this write alone causes no reset.
  b.write(0x00, 20, 2, 0xCC, 0x000);
  b.write(0x00, 20, 2, 0xCC, 0x400);
  EXPECT_EQ(b.chips.resets(), 1u);
  EXPECT_EQ(b.chips.module_resets(), 1u);
  EXPECT_TRUE(b.chips.end(kSocketEnd).trained) << "the field written before the reset lets the link train";
  EXPECT_EQ(b.read(0x00, 20, 2, 0xCC) & 0x400, 0u) << "the reset bit clears with the reset";
  // The value written before the reset lacked bits 8 and 11, so finding 0xFEE00900 here shows that
  // the reset restored the power-on value.
  EXPECT_EQ(b.machine.cpu().apic_base_msr, 0xFEE00900u);
}

TEST(ModelReset, OneSocketPartReportsItsTrainedBitInverted) {
  struct Case {
    uint16_t device;
    uint8_t revision;
    bool trained;
    bool bit;
  } cases[] = {
      {0x2C41, 0, true, false},
      {0x2C41, 0, false, true},
      {0x2C41, 1, true, true},
      {0x2C52, 0, true, true},
  };
  // Only device 0x2C41 at revision 0 inverts the bit; changing either the revision or the device
  // gives the plain sense.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.device << " revision " << unsigned(c.revision)
                                    << (c.trained ? " trained" : " untrained"));
    char keys[64];
    // The keys are written in decimal, so 0x2C41 becomes 11329.
    std::snprintf(keys, sizeof keys, "device_id = %u\nrevision = %u", c.device, c.revision);
    Board b(one_link(keys, c.trained ? "" : "rate = 22", ""));
    // The model's own trained flag is never inverted, only the register's answer is. This check
    // makes sure the row has the link state it claims before the bit is judged.
    ASSERT_EQ(b.chips.end(kSocketEnd).trained, c.trained);
    EXPECT_EQ((b.read(0xFF, 2, 1, 0x80) & kTrained) != 0, c.bit);
  }
}

TEST(ModelReset, ProcessorAnswersComeFromThePlatformUnlessCpuIsGiven) {
  Board shifted("[platform]\nlocal_socket = 1\npackage_shift = 4\n[platform.hub0]\n");
  // Socket 1 shifted left by 4 is 0x10, placed in the top byte of the APIC ID.
  EXPECT_EQ(shifted.machine.cpu().apic_id, 0x10000000u);
  EXPECT_EQ(shifted.machine.cpu().cpuid_b_1[0], 4u);
  EXPECT_EQ(shifted.machine.cpu().apic_base_msr, 0xFEE00900u);
  EXPECT_EQ(shifted.machine.load(0xFEE00020, 4), 0x10000000u);
  // An apic_id given under [platform] wins over the one derived from socket and shift, and below a
  // [cpu] entry does the same.
  Board given("[platform]\napic_id = 0x03000000\npackage_shift = 1\n[platform.hub0]\n");
  EXPECT_EQ(given.machine.cpu().apic_id, 0x03000000u);
  Board cpu("[platform]\nlocal_socket = 1\n[platform.hub0]\n[cpu]\napic_base_msr = 0xFEC00900\napic_id = 0x05000000\n");
  EXPECT_EQ(cpu.machine.cpu().apic_id, 0x05000000u);
  EXPECT_EQ(cpu.machine.cpu().apic_base_msr, 0xFEC00900u);
}

}  // namespace
