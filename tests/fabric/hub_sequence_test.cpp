// The hub fabric sequence: status walk, fabric control rows, node masks,
// revision rows, link options and the settings for two hubs.
#include <gtest/gtest.h>

#include "fabric/fabric.h"
#include "fabric/steps.h"
#include "tests/fabric/hubs.h"

using namespace linkinit;
using fixture::at;
using Lines = std::vector<std::string>;

namespace {

// The trace name of a register, not the module's register value.
using hubs::reg;

std::vector<std::string> writes(const sim::CallResult& r, const std::string& where) {
  std::vector<std::string> out;
  for (const std::string& l : at(r, where))
    if (l.compare(0, 2, "wr") == 0) out.push_back(l.substr(l.size() - 8));
  return out;
}

TEST(HubFabric, StatusWalk) {
  for (bool two : {false, true}) {
    SCOPED_TRACE(two ? "two hubs" : "one hub");
    fixture::Platform p;
    hubs::define_functions(p);
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      if (two)
        hubs::two_hubs(c);
      else
        hubs::one_hub(c);
      program_hub_fabric(c);
    });
    std::vector<unsigned> want = {1, 2};
    for (int h = 0; h < (two ? 2 : 1); ++h)
      for (unsigned s = 3; s <= 19; ++s)
        if (s != 15) want.push_back(s);
    want.push_back(20);
    EXPECT_EQ(hubs::status2(r), want);
  }
}

struct ControlCase {
  const char* name;
  bool two;
  uint8_t single;
  uint32_t before;
  std::vector<std::string> written;  // values written to hub 0's fabric control register, in order
};

TEST(HubFabric, FabricControlRows) {
  const ControlCase cases[] = {
      // Bits 6 and 7 both clear: the bits 6 and 7 step writes them; bit 3 cleared with one hub.
      {.name = "one hub from zero",
       .two = false,
       .single = 0,
       .before = 0x00000000,
       .written = {"000000c0", "000020c0", "000022c0", "000022c0", "000022c0", "000022c0", "000022c0", "000022c0",
                   "000022c4", "000022c6"}},
      // Bits 6 and 7 set: the bits 6 and 7 step writes nothing; the bit 25 row runs with two hubs.
      {.name = "two hubs from ones",
       .two = true,
       .single = 0,
       .before = 0xFFFFFFFF,
       .written = {"ffffbfff", "ffffbfff", "ffffafff", "ffffa3ff", "ffffa2ff", "ffffa2ef", "ffffa2ef", "ffffa2ef",
                   "ffffa2ef", "ffffa2ef"}},
      {.name = "two hubs from zero",
       .two = true,
       .single = 0,
       .before = 0x00000000,
       .written = {"000000c0", "000020c0", "000022c0", "000022c0", "000022c0", "000022c0", "000022c0", "000022c8",
                   "000022cc", "000022ce", "020022ce"}},
      // Only bit 6 set: still no write of bits 6 and 7. Single-socket mode keeps bit 12.
      {.name = "single socket keeps bit 12",
       .two = false,
       .single = 1,
       .before = 0x00001040,
       .written = {"00003040", "00003240", "00003240", "00003240", "00003240", "00003240", "00003244", "00003246"}},
  };
  for (const ControlCase& k : cases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    hubs::define_functions(p);
    p.reg(0, 16, 1, 0x4C, k.before);
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      if (k.two)
        hubs::two_hubs(c);
      else
        hubs::one_hub(c);
      c->single_socket_mode = k.single;
      program_hub_fabric(c);
    });
    EXPECT_EQ(writes(r, reg(0, 16, 1, 0x4C)), k.written);
  }
}

struct NodeCase {
  const char* name;
  bool two;
  uint8_t node[2];
  bool present[2];
  uint8_t hub0_node;
  uint64_t m58, mC4, mD0, mD8;  // every present hub's masks afterwards
  bool d8_touched;
};

TEST(HubFabric, NodeMasks) {
  constexpr uint64_t b0 = 1, b2 = 1 << 2, b3 = 1 << 3, b6 = 1 << 6, b31 = uint64_t(1) << 31, b32 = uint64_t(1) << 32,
                     b40 = uint64_t(1) << 40, b63 = uint64_t(1) << 63;
  const NodeCase cases[] = {
      {"node 0 and node 40, one hub", false, {0, 40}, {true, true}, 0, b0 | b40, b40, b40, 0, false},
      {"node 0 and node 40, two hubs", true, {0, 40}, {true, true}, 3, b0 | b40, b40, b0 | b40, b3, true},
      {"absent socket contributes nothing", false, {2, 9}, {true, false}, 6, b2, b2, b2, b6, true},
      // A node id of 64 or more has no bit: the update is skipped.
      {"node 70 leaves the masks alone", false, {70, 9}, {true, false}, 0, 0, 0, 0, 0, false},
      // Nodes 31 and 32 sit on either side of the halves; 63 is the last bit, 64 has none.
      {"nodes 31 and 32, hub node 63", false, {31, 32}, {true, true}, 63, b31 | b32, b31 | b32, b31 | b32, b63, true},
      {"hub node 64 leaves its mask alone",
       true,
       {31, 32},
       {true, true},
       64,
       b31 | b32,
       b31 | b32,
       b31 | b32,
       0,
       false},
  };
  for (const NodeCase& k : cases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    hubs::define_functions(p);
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      if (k.two)
        hubs::two_hubs(c);
      else
        hubs::one_hub(c);
      for (unsigned i = 0; i < 2; ++i) {
        c->sockets[i].node_id = k.node[i];
        c->sockets[i].present = k.present[i];
      }
      c->hubs[0].node_id = k.hub0_node;
      program_hub_fabric(c);
    });
    for (unsigned h = 0; h < (k.two ? 2u : 1u); ++h) {
      const unsigned bus = hubs::kHubBus[h];
      SCOPED_TRACE(bus);
      EXPECT_EQ(hubs::read64(p, bus, 16, 1, 0x58), k.m58);
      EXPECT_EQ(hubs::read64(p, bus, 16, 1, 0xC4), k.mC4);
      EXPECT_EQ(hubs::read64(p, bus, 16, 1, 0xD0), k.mD0);
      EXPECT_EQ(hubs::read64(p, bus, 16, 1, 0xD8), k.mD8);
      EXPECT_EQ(at(r, reg(bus, 16, 1, 0xD8)).empty(), !k.d8_touched);
    }
    if (k.m58 == 0) {
      EXPECT_TRUE(at(r, reg(0, 16, 1, 0x58)).empty());
    }
  }
}

TEST(HubFabric, RevisionRows) {
  struct Case {
    uint8_t revision;
    uint32_t before;  // of both registers
    Lines misc454, fabric64;
  };
  const Case cases[] = {
      {0x0F, 0xFFFFFFFF, {}, {"rd32 00:10.1+064 = ffffffff", "wr32 00:10.1+064 := fff40800"}},
      // From clear, the bits 0x064 ORs in over bits it keeps show.
      {0x0F, 0x00000000, {}, {"rd32 00:10.1+064 = 00000000", "wr32 00:10.1+064 := 00040800"}},
      {0x12, 0xFFFFFFFF, {}, {}},
      {0x13, 0x00000000, {"rd32 00:0d.7+454 = 00000000", "wr32 00:0d.7+454 := 40200000"}, {}},
      {0x14, 0x12345678, {"rd32 00:0d.7+454 = 12345678", "wr32 00:0d.7+454 := 12345678"}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.revision);
    fixture::Platform p;
    hubs::define_functions(p);
    p.reg(0, 13, 7, 0x454, k.before).reg(0, 16, 1, 0x64, k.before);
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      hubs::one_hub(c, k.revision);
      program_hub_fabric(c);
    });
    EXPECT_EQ(at(r, reg(0, 13, 7, 0x454)), k.misc454);
    EXPECT_EQ(at(r, reg(0, 16, 1, 0x64)), k.fabric64);
  }
}

TEST(HubFabric, LinkOptionsAndLinkRows) {
  struct Case {
    const char* name;
    unsigned hub;
    uint8_t options[4];  // bit 0 override, value, bit 1 override, value
    uint32_t before;
    Lines lines;  // block B register 0x5C of the hub's link 0
  };
  const Case cases[] = {
      {"bit 0 forced off, bit 1 as read",
       0,
       {1, 0, 0, 1},
       0x3,
       {"rd32 00:10.0+05c = 00000003", "wr32 00:10.0+05c := 00000002"}},
      {"both forced in one write",
       0,
       {1, 1, 1, 0},
       0x2,
       {"rd32 00:10.0+05c = 00000002", "wr32 00:10.0+05c := 00000001"}},
      {"bit 1 forced on", 0, {0, 0, 1, 1}, 0x1, {"rd32 00:10.0+05c = 00000001", "wr32 00:10.0+05c := 00000003"}},
      {"values without overrides", 0, {0, 1, 0, 1}, 0x0, {}},
      {"hub 1 reads its own options",
       1,
       {1, 1, 0, 0},
       0x0,
       {"rd32 80:10.0+05c = 00000000", "wr32 80:10.0+05c := 00000001"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    hubs::define_functions(p);
    const unsigned bus = hubs::kHubBus[k.hub];
    p.reg(bus, 16, 0, 0x5C, k.before);
    LinkOptions& o = p.host().agent_options[kHub0 + k.hub].link_options[0];
    o.reg5c_bit0_override = k.options[0], o.reg5c_bit0_value = k.options[1];
    o.reg5c_bit1_override = k.options[2], o.reg5c_bit1_value = k.options[3];
    // The inactive link 1 has options too; it is never touched.
    LinkOptions& idle = p.host().agent_options[kHub0 + k.hub].link_options[1];
    idle.reg5c_bit0_override = idle.reg5c_bit0_value = 1;
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      topology::add_socket(c, 0, {.node_id = 1, .local = true});
      for (unsigned h = 0; h <= k.hub; ++h) topology::add_hub(c, h);
      topology::connect(&c->sockets[0].links[1], &c->hubs[k.hub].links[0]);
      program_hub_fabric(c);
    });
    EXPECT_EQ(at(r, reg(bus, 16, 0, 0x5C)), k.lines);
    EXPECT_TRUE(at(r, reg(bus, 17, 0, 0x5C)).empty());
    // The last row sets bit 3 of block A register 0xFF4 on live links only
    // (with two hubs the closing settings write it again).
    EXPECT_EQ(writes(r, reg(bus, 13, 0, 0xFF4)).at(0), "00000008");
    EXPECT_TRUE(at(r, reg(bus, 13, 1, 0xFF4)).empty());
  }
}

TEST(HubFabric, DualHubSettingsNeedBothHubs) {
  fixture::Platform p;
  hubs::define_functions(p);
  const sim::CallResult r = p.run_phase([](LinkContext* c) {
    hubs::one_hub(c);
    program_dual_hub_settings(c);
  });
  EXPECT_TRUE(hubs::accesses(r).empty());
}

// Revision 0x12 with empty node masks: bit 2 of 0xFF4 is cleared, 0x404 takes
// its extra bits and 0xFDC its revision update. Hub 0's link 0 faces socket 0
// and its link 1 faces hub 1.
TEST(HubFabric, DualHubSettingsInOrder) {
  fixture::Platform p;
  hubs::define_functions(p);
  for (unsigned fn : {0, 1}) p.reg(0, 13, fn, 0xFF4, 0x4).reg(0, 13, fn, 0xFDC, 0xFFFFFFFF);
  const sim::CallResult r = p.run_phase([](LinkContext* c) {
    hubs::two_hubs(c, 0x12);
    program_dual_hub_settings(c);
  });
  Lines hub0;
  for (const std::string& l : hubs::accesses(r))
    if (l.find(" 00:") != std::string::npos) hub0.push_back(l);
  EXPECT_EQ(hub0, (Lines{
                      "rd32 00:0d.7+404 = 00000000",  "wr32 00:0d.7+404 := e0000800", "rd32 00:0d.7+408 = 00000000",
                      "wr32 00:0d.7+408 := 00007c00", "rd32 00:0d.7+40c = 00000000",  "wr32 00:0d.7+40c := 80000000",
                      "rd32 00:0d.0+ff4 = 00000004",  "rd32 00:10.1+058 = 00000000",  "rd32 00:10.1+05c = 00000000",
                      "wr32 00:0d.0+ff4 := 001fffe0", "rd32 00:0d.0+fd8 = 00000000",  "wr32 00:0d.0+fd8 := 10000000",
                      "rd32 00:0d.0+fdc = ffffffff",  "wr32 00:0d.0+fdc := ffa27fff", "rd32 00:0d.1+ff4 = 00000004",
                      "rd32 00:10.1+058 = 00000000",  "rd32 00:10.1+05c = 00000000",  "wr32 00:0d.1+ff4 := 001fffe0",
                      "rd32 00:0d.1+fdc = ffffffff",  "wr32 00:0d.1+fdc := ffa27fff", "rd32 00:0d.1+fdc = ffa27fff",
                      "wr32 00:0d.1+fdc := ff227fff",
                  }));
  EXPECT_EQ(writes(r, reg(0x80, 13, 7, 0x404)), Lines{"e0000800"});
}

// 0xFDC's revision update ORs bits 17 and 21 over bits it keeps: all ones
// hide them, a clear register shows them. Hub 0's link 1 faces hub 1, so
// that end also has bit 23 cleared.
TEST(HubFabric, DualHubJoinSettingsFromEitherStart) {
  struct Case {
    uint32_t before;
    Lines link0, link1;
  };
  const Case cases[] = {
      {0xFFFFFFFF, {"ffa27fff"}, {"ffa27fff", "ff227fff"}},
      {0x00000000, {"00220000"}, {"00220000", "00220000"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.before);
    fixture::Platform p;
    hubs::define_functions(p);
    for (unsigned fn : {0, 1}) p.reg(0, 13, fn, 0xFF4, 0x4).reg(0, 13, fn, 0xFDC, k.before);
    const sim::CallResult r = p.run_phase([](LinkContext* c) {
      hubs::two_hubs(c, 0x12);
      program_dual_hub_settings(c);
    });
    EXPECT_EQ(writes(r, reg(0, 13, 0, 0xFDC)), k.link0);
    EXPECT_EQ(writes(r, reg(0, 13, 1, 0xFDC)), k.link1);
  }
}

// Later revisions: no extra bits in 0x404 and no revision update of 0xFDC;
// a node in the mask keeps bit 2; a link without a far end leads nowhere.
TEST(HubFabric, DualHubSettingsFarEnds) {
  fixture::Platform p;
  hubs::define_functions(p);
  for (unsigned bus : hubs::kHubBus)
    for (unsigned fn : {0, 1}) p.reg(bus, 13, fn, 0xFF4, 0x4).reg(bus, 13, fn, 0xFDC, 0xFFFFFFFF);
  p.reg(0, 16, 1, 0x58, 0x2);
  const sim::CallResult r = p.run_phase([](LinkContext* c) {
    hubs::two_hubs(c, 0x13);
    c->hubs[0].links[1].peer = 0;  // active, far end unknown
    program_dual_hub_settings(c);
  });
  EXPECT_EQ(writes(r, reg(0, 13, 7, 0x404)), Lines{"20000800"});
  EXPECT_EQ(writes(r, reg(0, 13, 0, 0xFF4)), Lines{"001fffe4"});
  EXPECT_EQ(writes(r, reg(0, 13, 0, 0xFD8)), Lines{"10000000"});
  EXPECT_TRUE(at(r, reg(0, 13, 0, 0xFDC)).empty());
  EXPECT_EQ(writes(r, reg(0, 13, 1, 0xFF4)), Lines{"001fffe4"});
  EXPECT_TRUE(at(r, reg(0, 13, 1, 0xFD8)).empty());
  EXPECT_TRUE(at(r, reg(0, 13, 1, 0xFDC)).empty());
  // Hub 1's link 1 still faces hub 0, whose record it names.
  EXPECT_EQ(writes(r, reg(0x80, 13, 1, 0xFDC)), Lines{"ff7fffff"});
}

}  // namespace
