// What the chip models answer comes from the platform description: identity,
// the far end's kind and node id, the hub-to-hub link, the platform
// registers, and [regs] entries winning over all of it.
#include <gtest/gtest.h>

#include "tests/models/board.h"

namespace {

using boardtest::Board;

// Sockets on buses ff and fe, hubs on 00 and 40; an unusual wiring so that
// no answer can come from link indices alone.
constexpr const char* kCrossed = R"(
[platform]
[platform.socket0]
node_id = 0x1D
[platform.socket1]
node_id = 0x02
[platform.hub0]
node_id = 0x21
[platform.hub1]
bus = 0x40
node_id = 0x16
[platform.wires]
"socket0.link0" = "socket1.link1"
"socket0.link1" = "hub1.link0"
"socket1.link0" = "hub0.link0"
"hub0.link1" = "hub1.link1"
)";

// A socket's node id as the module forms it from a hub link's peer report:
// bits 8..12 of the first word above the position of the first nonzero
// byte of the last two words, most significant byte first.
int node_from_report(uint32_t word, uint32_t bytes_hi, uint32_t bytes_lo) {
  const uint64_t bytes = uint64_t(bytes_hi) << 32 | bytes_lo;
  for (int k = 0; k < 8; ++k)
    if ((bytes >> (56 - 8 * k)) & 0xFF) return int((word >> 8) & 0x1F) * 8 + k;
  return -1;
}

TEST(ModelWiring, HubLinkPeerReportNamesTheNodeIdOfTheFarAgent) {
  Board b(kCrossed);
  struct Case {
    unsigned bus, dev;
    int node;
  } cases[] = {
      {0x00, 16, 0x02},  // hub 0 link 0 -- socket 1
      {0x00, 17, 0x16},  // hub 0 link 1 -- hub 1
      {0x40, 16, 0x1D},  // hub 1 link 0 -- socket 0
      {0x40, 17, 0x21},  // hub 1 link 1 -- hub 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bus " << std::hex << c.bus << " device " << std::dec << c.dev);
    EXPECT_EQ(
        node_from_report(b.read(c.bus, c.dev, 0, 0xCC), b.read(c.bus, c.dev, 0, 0xD4), b.read(c.bus, c.dev, 0, 0xD8)),
        c.node);
  }
  // Node 0x1D: group 3 in bits 8..12, port 5 as the second byte of 0xD8.
  EXPECT_EQ(b.read(0x40, 16, 0, 0xCC), 0x300u);
  EXPECT_EQ(b.read(0x40, 16, 0, 0xD4), 0u);
  EXPECT_EQ(b.read(0x40, 16, 0, 0xD8), 0x00010000u);
}

TEST(ModelWiring, SocketRemoteKindAndHubStatusFollowTheWires) {
  Board b(kCrossed);
  const uint32_t remote_is_hub = 1u << 31;
  EXPECT_EQ(b.read(0xFF, 2, 0, 0x50) & remote_is_hub, 0u);  // socket 0 link 0: socket 1
  EXPECT_NE(b.read(0xFF, 2, 4, 0x50) & remote_is_hub, 0u);  // socket 0 link 1: hub 1
  EXPECT_NE(b.read(0xFE, 2, 0, 0x50) & remote_is_hub, 0u);  // socket 1 link 0: hub 0
  EXPECT_EQ(b.read(0xFE, 2, 4, 0x50) & remote_is_hub, 0u);  // socket 1 link 1: socket 0

  const uint32_t attached = 1u << 25, hub_link = 1u << 28;
  EXPECT_EQ(b.read(0x00, 20, 0, 0x9C) & (attached | hub_link), attached | hub_link);
  EXPECT_EQ(b.read(0x40, 20, 0, 0x9C) & (attached | hub_link), hub_link);
  EXPECT_EQ(b.read(0x00, 20, 0, 0x160, 1), 0x40u);
  EXPECT_EQ(b.read(0x00, 20, 0, 0x161, 1), 0x40u);

  Board one(R"(
[platform]
[platform.socket0]
[platform.hub0]
[platform.wires]
"hub0.link1" = "socket0.link0"
)");
  EXPECT_EQ(one.read(0x00, 20, 0, 0x9C) & (attached | hub_link), 0u);
  EXPECT_GT(one.read(0x00, 20, 0, 0x160, 1), one.read(0x00, 20, 0, 0x161, 1)) << "no second hub";
  EXPECT_EQ(one.read(0xFF, 2, 1, 0x80) & 1, 1u) << "socket 0 link 0 is cabled";
  EXPECT_EQ(one.read(0xFF, 2, 5, 0x80) & 1, 0u) << "socket 0 link 1 is not";
  EXPECT_EQ(one.read(0x00, 13, 0, 0x840) & 1, 0u);
  EXPECT_EQ(one.read(0x00, 13, 1, 0x840) & 1, 1u);
}

TEST(ModelWiring, IdentityAndPlatformRegistersComeFromTheDescription) {
  Board b(R"(
[platform]
[platform.socket1]
vendor_id = 0x1234
device_id = 0x2C71
revision = 0x03
bus = 0x7E
link_field = 0x11
link_field_source = 0x22
[platform.socket1.link1]
features = 5
cap_code = 6
min_rate = 18
max_rate = 22
rate = 22
[platform.hub0]
device_id = 0x3C21
revision = 0x12
rate_field = 2
strap = 0x81000800
node_id = 0x2A
second_hub = [0x41, 0x40]
)");
  struct Case {
    unsigned bus, dev, fn, off, width;
    uint32_t want;
  } cases[] = {
      {0x7E, 0, 0, 0x000, 4, 0x2C711234},  {0x7E, 2, 5, 0x002, 2, 0x2C71},      {0x7E, 3, 0, 0x008, 1, 0x03},
      {0x7E, 0, 0, 0x0C0, 4, 0x00009122},  // field 0x11 in 8..14, valid bit 15, source 0x22
      {0x7E, 2, 5, 0x068, 4, 0x00005600},  // features in 12..14, capability code in 8..10
      {0x7E, 2, 5, 0x050, 4, 0x16120016},  // highest 22, lowest 18, current 22
      {0x00, 20, 0, 0x002, 2, 0x3C21},     {0x00, 17, 1, 0x008, 1, 0x12},       {0x00, 20, 2, 0x0D0, 4, 0x2},
      {0x00, 20, 2, 0x0D4, 4, 0x81000800}, {0x00, 16, 1, 0x04C, 4, 0x002A0000}, {0x00, 20, 0, 0x160, 2, 0x4041},
      {0xFF, 0, 0, 0x000, 4, 0xFFFFFFFF},  // socket 0 is not on this board
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bus << ":" << c.dev << "." << c.fn << "+" << c.off);
    EXPECT_EQ(b.read(c.bus, c.dev, c.fn, c.off, c.width), c.want);
  }
  // Identity is read-only; other registers keep what is written.
  b.write(0x7E, 0, 0, 0x000, 0);
  b.write(0x7E, 0, 0, 0x0C0, 0x0A);
  EXPECT_EQ(b.read(0x7E, 0, 0, 0x000), 0x2C711234u);
  EXPECT_EQ(b.read(0x7E, 0, 0, 0x0C0), 0x0Au);
}

TEST(ModelWiring, RegsEntriesWinOverTheModelsDwordByDword) {
  Board b(R"(
[platform]
[platform.socket0]
[platform.hub0]
[platform.wires]
"socket0.link0" = "hub0.link0"
[regs]
"00:10.0+0d4" = 0
"00:10.0+0d8" = 0
"00:14.0+09c" = 0x10000000
"ff:02.0+050" = 0
"00:14.2+0d0" = 3
)");
  EXPECT_EQ(b.read(0x00, 16, 0, 0xD4), 0u);
  EXPECT_EQ(b.read(0x00, 16, 0, 0xD8), 0u);
  EXPECT_EQ(b.read(0x00, 16, 0, 0xCC), 0x000u) << "socket 0's node id 1 has group 0";
  EXPECT_EQ(b.read(0x00, 16, 0, 0x000), 0x3C207A7Au) << "the rest of the function is still the model's";
  EXPECT_EQ(b.read(0x00, 20, 0, 0x09C), 0x10000000u);
  EXPECT_EQ(b.read(0xFF, 2, 0, 0x050), 0u) << "the remote-kind bit is overridden";
  EXPECT_EQ(b.read(0x00, 20, 2, 0x0D0), 3u);
  // The overridden hub rate (none) is what the link powered on with.
  EXPECT_FALSE(b.chips.end({sim::kHub0, 0}).trained);
  b.write(0x00, 16, 0, 0xD4, 0x55);
  EXPECT_EQ(b.read(0x00, 16, 0, 0xD4), 0x55u) << "an overridden register is plain storage";
}

}  // namespace
