// The far end of a swept link: after a trigger it reports, for the near
// end's swept field, the status and counts its window gives.
#include <gtest/gtest.h>

#include "tests/models/board.h"

namespace {

using boardtest::Board;

constexpr const char* kSocketToHub = R"(
[platform]
[platform.socket0]
[platform.socket0.link0]
[platform.hub0]
[platform.hub0.link0]
sweep_window = [0x90, 0xB0]
sweep_status = 0x50
sweep_counts = [3, 0]
sweep_stop = [0x40, 0x50]
[platform.wires]
"socket0.link0" = "hub0.link0"
)";

// The socket end's field (bits 16..23 of register Z at block A 0x9C), then
// the trigger in the hub end's link setup register.
void set_and_trigger(Board& b, uint8_t v) {
  b.write(0xFF, 2, 1, 0x9C, (b.read(0xFF, 2, 1, 0x9C) & 0xFF00FFFF) | uint32_t(v) << 16);
  b.write(0x00, 13, 0, 0x82C, b.read(0x00, 13, 0, 0x82C) | 1);
}

TEST(ModelSweep, FarEndReportsByTheNearEndsSweptField) {
  Board b(kSocketToHub);
  ASSERT_TRUE(b.chips.end({sim::kSocket0, 0}).trained);
  struct Case {
    uint8_t value, status;
    uint32_t count_a;
  } cases[] = {
      {0xF0, 0x00, 0}, {0xB0, 0x50, 3}, {0x90, 0x50, 3}, {0x8F, 0x00, 0},
      {0x50, 0x40, 0}, {0x40, 0x40, 0}, {0x3F, 0x00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << std::hex << unsigned(c.value));
    set_and_trigger(b, c.value);
    EXPECT_EQ(b.read(0x00, 13, 0, 0x860) >> 24, c.status);
    EXPECT_EQ(b.read(0x00, 13, 0, 0xA10), c.count_a);
    EXPECT_EQ(b.read(0x00, 13, 0, 0xA14), 0u);
  }
}

TEST(ModelSweep, ObservationsChangeOnlyWhenTheLinkIsTriggered) {
  Board b(kSocketToHub);
  set_and_trigger(b, 0xA0);
  ASSERT_EQ(b.read(0x00, 13, 0, 0x860) >> 24, 0x50u);
  b.write(0xFF, 2, 1, 0x9C, 0x00F00000);
  b.write(0x00, 13, 0, 0x82C, 0x00400000);  // a setup write without the trigger bit
  EXPECT_EQ(b.read(0x00, 13, 0, 0x860) >> 24, 0x50u);
  b.write(0x00, 13, 0, 0x82C, 0x00400001);
  EXPECT_EQ(b.read(0x00, 13, 0, 0x860) >> 24, 0x00u);
  // The other bits of the status register are plain storage.
  b.write(0x00, 13, 0, 0x860, 0x12345678);
  EXPECT_EQ(b.read(0x00, 13, 0, 0x860), 0x00345678u);
}

TEST(ModelSweep, HubToHubLinkIsObservedFromTheOtherHubAfterTheNearEndsTrigger) {
  Board b(R"(
[platform]
[platform.hub0]
[platform.hub0.link1]
sweep_window = [0x10, 0x20]
[platform.hub1]
bus = 0x40
[platform.hub1.link1]
sweep_window = [0x60, 0x80]
sweep_status = 0x30
sweep_counts = [0, 2]
[platform.wires]
"hub0.link1" = "hub1.link1"
)");
  b.write(0x00, 13, 1, 0x85C, 0x00700000);  // hub 0's end of the link
  b.write(0x00, 13, 1, 0x82C, 1);           // the trigger at the near end
  EXPECT_EQ(b.read(0x40, 13, 1, 0x860) >> 24, 0x30u);
  EXPECT_EQ(b.read(0x40, 13, 1, 0xA14), 2u);
  EXPECT_EQ(b.read(0x00, 13, 1, 0x860) >> 24, 0x00u) << "hub 1's field 0 is outside hub 0's window";
}

TEST(ModelSweep, AnUntrainedLinkReportsNothing) {
  Board b(R"(
[platform]
[platform.socket0]
[platform.socket0.link0]
rate = 22
[platform.hub0]
[platform.hub0.link0]
sweep_window = [0x00, 0xFF]
[platform.wires]
"socket0.link0" = "hub0.link0"
)");
  ASSERT_FALSE(b.chips.end({sim::kHub0, 0}).trained);
  set_and_trigger(b, 0x80);
  EXPECT_EQ(b.read(0x00, 13, 0, 0x860) >> 24, 0x00u);
}

}  // namespace
