// I/O hub link masks, the node mask, the revision-dependent clears and
// register 0xE0.
#include <gtest/gtest.h>

#include "linkcfg/linkcfg.h"
#include "tests/linkcfg/contexts.h"

using namespace linkinit;
using fixture::at;
using topo::accesses;

namespace {

struct MaskCase {
  const char* name;
  uint8_t revision, on;
  unsigned hubs;
  uint32_t before;
  uint32_t a;     // mask A of both links
  uint32_t b[2];  // mask B of link 0 (toward a socket) and link 1
  bool fe4_bit22;
};

// With two hubs link 0 leads to a socket and link 1 to the other hub; with
// one hub both lead to sockets.
TEST(HubLinkMasks, ValuesByRevisionAndHubCount) {
  // Mask A covers bits 0 to 12: on gives 0x175A for revisions 0x11 and 0x12 and 0x1FF2 for 0x13
  // and 0x14, off clears them all. Mask B covers the bits of 0xEFF1F. With two hubs the link
  // toward the socket lacks bit 10 (0xEFB1F) and the one toward the hub lacks bit 8 (0xEFE1F).
  // Bits outside the masks survive, so 0xFFFF0000 becomes 0xFFFF1FF2 and 0xFFFFFB1F. Bit 22 of
  // 0xFE4 goes with revisions 0x12 and 0x13, on or off.
  const MaskCase cases[] = {
      {.name = "revision 0x12, on, two hubs",
       .revision = 0x12,
       .on = 1,
       .hubs = 2,
       .before = 0,
       .a = 0x175A,
       .b = {0xEFB1F, 0xEFE1F},
       .fe4_bit22 = true},
      {.name = "revision 0x11, on, one hub",
       .revision = 0x11,
       .on = 1,
       .hubs = 1,
       .before = 0,
       .a = 0x175A,
       .b = {0xEFF1F, 0xEFF1F},
       .fe4_bit22 = false},
      {.name = "revision 0x13, on, one hub",
       .revision = 0x13,
       .on = 1,
       .hubs = 1,
       .before = 0,
       .a = 0x1FF2,
       .b = {0xEFF1F, 0xEFF1F},
       .fe4_bit22 = true},
      {.name = "revision 0x14, on, two hubs",
       .revision = 0x14,
       .on = 1,
       .hubs = 2,
       .before = 0xFFFF0000,
       .a = 0xFFFF1FF2,
       .b = {0xFFFFFB1F, 0xFFFFFE1F},
       .fe4_bit22 = false},
      {.name = "revision 0x13, off",
       .revision = 0x13,
       .on = 0,
       .hubs = 1,
       .before = 0xFFFFFFFF,
       .a = 0xFFFFE000,
       .b = {0xFFF100E0, 0xFFF100E0},
       .fe4_bit22 = true},
  };
  for (const MaskCase& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    p.host().hub_link_masks_on = k.on;
    // Offsets 0x204 and 0x234 are masks A and B of link 0; link 1 has the same pair 0x80 higher.
    for (unsigned off : {0x204, 0x234, 0x284, 0x2B4}) p.reg(0, 20, 2, off, k.before);
    // Starts at all ones so that the expected 0xFFFFFCFF shows bits 8 and 9 cleared and the others
    // kept.
    p.reg(0, 20, 2, 0x80, 0xFFFFFFFF);
    auto r = p.run_phase([&](LinkContext* c) {
      if (k.hubs == 2) {
        const topo::Agents g = topo::two_hubs(c, k.revision);
        configure_hub_link_masks(c, g.h0);
      } else {
        const topo::Agents g = topo::one_hub(c, k.revision);
        configure_hub_link_masks(c, g.h0);
      }
    });
    EXPECT_EQ(p.read32(0, 20, 2, 0x204), k.a) << k.name;
    EXPECT_EQ(p.read32(0, 20, 2, 0x284), k.a) << k.name;
    EXPECT_EQ(p.read32(0, 20, 2, 0x234), k.b[0]) << k.name;
    EXPECT_EQ(p.read32(0, 20, 2, 0x2B4), k.b[1]) << k.name;
    EXPECT_EQ(p.read32(0, 20, 2, 0x80), 0xFFFFFCFFu) << k.name;
    EXPECT_EQ(p.read32(0, 13, 0, 0xFE4), k.fe4_bit22 ? 0x00400000u : 0u) << k.name;
    EXPECT_EQ(p.read32(0, 13, 1, 0xFE4), k.fe4_bit22 ? 0x00400000u : 0u) << k.name;
    EXPECT_EQ(fixture::grep(r, "wr32 00:14.2+080").size(), 2u) << k.name;  // once per active link
  }
}

TEST(HubLinkMasks, OneLinkInOrderAndAPeerlessLinkKeepsMaskB) {
  fixture::Platform p;
  topo::define_functions(p);
  p.host().hub_link_masks_on = 1;
  auto r = p.run_phase([](LinkContext* c) {
    topo::two_hubs(c, 0x13);
    c->hubs[0].links[1].active = 0;
    // Without a far end there is nothing to pick a reduced mask by, so mask B gets the full
    // 0xEFF1F even with two hubs present. Wired to its socket, this link would get 0xEFB1F.
    c->hubs[0].links[0].peer = 0;  // active, far end unknown
    configure_hub_link_masks(c, &c->hubs[0]);
  });
  // Bit 22 of 0xFE4 comes first, then mask A, mask B and register 0x80. Link 1 is inactive, so
  // neither its 0xFE4 nor its masks at 0x284 and 0x2B4 are read.
  EXPECT_EQ(accesses(r), (std::vector<std::string>{
                             "rd32 00:0d.0+fe4 = 00000000",
                             "wr32 00:0d.0+fe4 := 00400000",
                             "rd32 00:14.2+204 = 00000000",
                             "wr32 00:14.2+204 := 00001ff2",
                             "rd32 00:14.2+234 = 00000000",
                             "wr32 00:14.2+234 := 000eff1f",
                             "rd32 00:14.2+080 = 00000000",
                             "wr32 00:14.2+080 := 00000000",
                         }));
}

enum NodeWiring { kLink1Inactive, kToSocket, kToOtherHub, kToOtherHubNode40, kToSocketNode64, kLink1NoPeer };

struct NodeCase {
  const char* name;
  NodeWiring wiring;
  // Nodes 0 to 31 are bits of low, nodes 32 to 63 bits of high: node 40 is bit 8 of high, 0x100.
  uint32_t low, high;
};

TEST(HubNodeMask, FromTheFarEndOfLink1) {
  // A socket at the far end gives its own node's bit alone, so node 3 is 0x8. The other hub gives
  // bit 0 plus a bit for each socket on its links: nodes 1 and 2 make 0x7, while nodes 40 and 2
  // make 0x5 and 0x100. Node 64 must be left out and not wrap round to bit 0.
  const NodeCase cases[] = {
      {"link 1 inactive", kLink1Inactive, 0, 0},
      {"toward socket node 3", kToSocket, 0x8, 0},
      {"toward the other hub, sockets 1 and 2", kToOtherHub, 0x7, 0},
      {"node 40", kToOtherHubNode40, 0x5, 0x100},
      {"node 64 has no bit", kToSocketNode64, 0, 0},
      {"active without a peer", kLink1NoPeer, 0, 0},
  };
  for (const NodeCase& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    auto r = p.run_phase([&](LinkContext* c) {
      AgentRecord* h0 = topology::add_hub(c, 0);
      AgentRecord* h1 = topology::add_hub(c, 1);
      AgentRecord* s0 = topology::add_socket(c, 0, {.node_id = 1});
      AgentRecord* s1 = topology::add_socket(c, 1, {.node_id = 2});
      topology::connect(&h0->links[0], &s0->links[1], {.mark = true});  // link 0 never counts
      switch (k.wiring) {
        case kLink1Inactive:
          break;
        case kToSocket:
          s1->node_id = 3;
          topology::connect(&h0->links[1], &s1->links[1], {.mark = true});
          break;
        case kToSocketNode64:
          s1->node_id = 64;
          topology::connect(&h0->links[1], &s1->links[1], {.mark = true});
          break;
        case kToOtherHubNode40:
          s0->node_id = 40;
          [[fallthrough]];
        case kToOtherHub:
          // The far hub's own links are what count: both lead to sockets.
          h0->links[1].active = 1;
          // Only this direction is set by hand. Hub 1's link 1 is then connected to a socket,
          // which a connect() between the two hubs would not allow for, and so both of the far
          // hub's links add a node.
          h0->links[1].peer = address_of(&h1->links[1]);
          topology::connect(&h1->links[0], &s0->links[0], {.mark = true});
          topology::connect(&h1->links[1], &s1->links[0], {.mark = true});
          break;
        case kLink1NoPeer:
          h0->links[1].active = 1;
          break;
      }
      program_hub_node_mask(c, h0);
    });
    char low[48], high[48];
    snprintf(low, sizeof low, "wr32 00:10.1+044 := %08x", k.low);
    snprintf(high, sizeof high, "wr32 00:10.1+048 := %08x", k.high);
    // All three registers are written in every case, even with an empty mask, and none is read
    // first. The 1 in 0x40 goes last, after both halves of the mask are in place.
    EXPECT_EQ(accesses(r), (std::vector<std::string>{low, high, "wr32 00:10.1+040 := 00000001"})) << k.name;
    EXPECT_EQ(topo::status_writes(r), (std::vector<uint32_t>{0x010000, 0x020000, 0x030000, 0x040000})) << k.name;
  }
}

TEST(HubNodeMask, TheFarHubsLinkBackIsSkipped) {
  fixture::Platform p;
  topo::define_functions(p);
  p.run_phase([](LinkContext* c) {
    const topo::Agents g = topo::two_hubs(c);  // hub 1: link 0 to socket 1 (node 2), link 1 back to hub 0
    program_hub_node_mask(c, g.h0);
  });
  // Bit 0 and bit 2 for node 2. Socket 0's node 1 is absent because it hangs on hub 0's own link
  // 0, which does not count.
  EXPECT_EQ(p.read32(0, 16, 1, 0x44), 0x5u);
  EXPECT_EQ(p.read32(0, 16, 1, 0x48), 0u);
}

struct Rev19Case {
  const char* name;
  uint8_t revision;
  uint32_t d4;
  std::vector<std::string> lines;
};

TEST(HubRev19Clears, GatedByRevisionAndStrapBit31) {
  // The revision is checked before the strap register is read, so 0x12 makes no access. A set bit
  // 31 ends the step after that one read. Otherwise bit 20 of 0x30C is cleared, and then bit 0 of
  // 0x40, the bit that program_hub_node_mask() sets.
  const Rev19Case cases[] = {
      {"revision 0x13",
       0x13,
       0,
       {"rd32 00:14.2+0d4 = 00000000", "rd32 00:0d.7+30c = ffffffff", "wr32 00:0d.7+30c := ffefffff",
        "rd32 00:10.1+040 = 00000001", "wr32 00:10.1+040 := 00000000"}},
      {"strap bit 31 set", 0x14, 0x80000000, {"rd32 00:14.2+0d4 = 80000000"}},
      {"revision 0x12", 0x12, 0, {}},
  };
  for (const Rev19Case& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    p.reg(0, 20, 2, 0xD4, k.d4).reg(0, 13, 7, 0x30C, 0xFFFFFFFF).reg(0, 16, 1, 0x40, 1);
    auto r = p.run_phase([&](LinkContext* c) {
      topology::add_hub(c, 0, {.revision = k.revision});
      clear_rev19_hub_bits(c);
    });
    EXPECT_EQ(accesses(r), k.lines) << k.name;
  }
}

TEST(HubRev19Clears, ByteAt30EClearsBit4Only) {
  fixture::Platform p;
  topo::define_functions(p);
  p.reg(0, 13, 7, 0x30C, 0xFFFFFFFF);
  auto r = p.run_phase([](LinkContext* c) { clear_hub_30e_bit4(topology::add_hub(c, 0)); });
  // Byte 0x30E is the third byte of the register at 0x30C, so its bit 4 is the same bit 20 that
  // the clears by revision remove. The byte access leaves the other three bytes unwritten.
  EXPECT_EQ(accesses(r), (std::vector<std::string>{"rd8 00:0d.7+30e = ff", "wr8 00:0d.7+30e := ef"}));
}

TEST(HubE0, BitsSetAndClearedHighHalfKept) {
  for (uint8_t extra : {0, 1}) {
    fixture::Platform p;
    topo::define_functions(p);
    p.host().hub_e0_extra = extra;
    p.reg(0, 17, 1, 0xE0, 0x40003F80).reg(0, 17, 1, 0xE4, 0x12345678);
    auto r = p.run_phase([](LinkContext* c) {
      topology::add_hub(c, 0);
      update_hub_e0(c);
    });
    // Bits 7 to 13 are cleared and bit 0 is set, so 0x40003F80 becomes 0x40000001; the extra
    // option adds bits 1 and 5, giving 0x40000023. 0xE4 is written back as read, and both reads
    // come before either write.
    EXPECT_EQ(accesses(r), (std::vector<std::string>{
                               "rd32 00:11.1+0e0 = 40003f80",
                               "rd32 00:11.1+0e4 = 12345678",
                               extra ? "wr32 00:11.1+0e0 := 40000023" : "wr32 00:11.1+0e0 := 40000001",
                               "wr32 00:11.1+0e4 := 12345678",
                           }))
        << int(extra);
    EXPECT_EQ(topo::status_writes(r),
              (std::vector<uint32_t>{0x010000, 0x020000, 0x030000, 0x040000, 0x050000, 0x060000}));
  }
}

TEST(HubE0, EveryPresentHub) {
  fixture::Platform p;
  topo::define_functions(p);
  auto r = p.run_phase([](LinkContext* c) {
    // Only hub 1 exists, so the step has to go past the empty place of hub 0 without touching its
    // registers.
    topology::add_hub(c, 1);
    update_hub_e0(c);
  });
  EXPECT_EQ(fixture::grep(r, "wr32 80:11.1+0e0"), std::vector<std::string>{"wr32 80:11.1+0e0 := 00000001"});
  EXPECT_TRUE(fixture::grep(r, "rd32 00:11.1").empty());
}

}  // namespace
