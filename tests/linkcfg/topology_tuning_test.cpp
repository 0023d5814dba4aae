// Socket tuning registers by topology and the single-hub fields of I/O hub 0.
#include <gtest/gtest.h>

#include <algorithm>

#include "linkcfg/linkcfg.h"
#include "tests/linkcfg/contexts.h"

using namespace linkinit;
using fixture::at;

namespace {

// Every byte starts as 0x5A. The top byte of 0x70 and the upper half of 0x74 come through
// unchanged, and in each rewritten byte bit 6 survives, which is why the results below read 0x4x.
constexpr uint32_t kBefore = 0x5A5A5A5A;  // bits outside the fields must survive
// Low to high, the bytes of 0x70 receive 0x0D, 1 and 2, and those of 0x74 receive 2 and 3.
constexpr uint32_t kSingle70 = 0x5A42414D, kSingle74 = 0x5A5A4342;
// The default profile puts 0x0E in the lowest byte of 0x70 and zero in the other fields.
constexpr uint32_t kDefault70 = 0x5A40404E, kDefault74 = 0x5A5A4040;

struct TuneCase {
  const char* name;
  uint8_t topology_mode;
  unsigned hubs;
  bool socket1;
  uint32_t reg70, reg74;
  bool hub_fields;
  // Byte 1 is set to 2 once for each hub present, so two hubs end with the value twice. Where the
  // hub fields are programmed, byte 0 becomes 1 first and keeps that value in the later marks.
  std::vector<uint32_t> status;  // status bytes 1 and 0
  bool hub0 = true;              // false: of the hubs, I/O hub 1 alone
};

TEST(TopologyTuning, ProfilesByModeAndHubCount) {
  const TuneCase cases[] = {
      {"one hub, mode 1", 1, 1, true, kSingle70, kSingle74, true, {0x0001, 0x0101, 0x0201}},
      {"two hubs, mode 2", 2, 2, true, kDefault70, kDefault74, true, {0x0001, 0x0101, 0x0201, 0x0201}},
      {"one hub, mode 0", 0, 1, true, kDefault70, kDefault74, false, {0x0200}},
      {"two hubs, mode 3", 3, 2, true, kDefault70, kDefault74, false, {0x0200, 0x0200}},
      {"socket 1 absent", 1, 1, false, kSingle70, kSingle74, true, {0x0001, 0x0101, 0x0201}},
      // The single-hub settings go with I/O hub 0's visit, not with the
      // first hub present.
      {"hub 1 alone, mode 1", 1, 2, true, kDefault70, kDefault74, false, {0x0200}, false},
  };
  for (const TuneCase& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    p.host().topology_mode = k.topology_mode;
    for (uint8_t bus : topo::kSocketBus) p.reg(bus, 3, 0, 0x70, kBefore).reg(bus, 3, 0, 0x74, kBefore);
    p.reg(0, 16, 1, 0xB8, 0xFFFEFFFF).reg(0, 16, 1, 0x50, 0xFFFFFFFF).reg(0, 16, 1, 0x4C, 0);
    auto r = p.run_phase([&](LinkContext* c) {
      topology::add_socket(c, 0);
      if (k.socket1) topology::add_socket(c, 1);
      for (unsigned h = k.hub0 ? 0 : 1; h < k.hubs; ++h) topology::add_hub(c, h);
      tune_for_topology(c);
    });
    EXPECT_EQ(p.read32(0xFF, 3, 0, 0x70), k.reg70) << k.name;
    EXPECT_EQ(p.read32(0xFF, 3, 0, 0x74), k.reg74) << k.name;
    if (k.socket1) {
      EXPECT_EQ(p.read32(0xFE, 3, 0, 0x70), k.reg70) << k.name;
      EXPECT_EQ(p.read32(0xFE, 3, 0, 0x74), k.reg74) << k.name;
    } else {
      EXPECT_TRUE(at(r, "fe:03.0+070").empty()) << k.name;
    }
    if (k.hub_fields) {
      EXPECT_EQ(p.read32(0, 16, 1, 0xB8), 0xFFFF2413u) << k.name;
      EXPECT_EQ(p.read32(0, 16, 1, 0x50), 0xFFFFF1FFu) << k.name;
      EXPECT_EQ(p.read32(0, 16, 1, 0x4C), 0xE0000000u) << k.name;
    } else {
      EXPECT_TRUE(fixture::grep(r, "wr32 00:10.1").empty()) << k.name;
    }
    EXPECT_EQ(topo::status_writes(r), k.status) << k.name;
  }
}

// Each hub 0 field is its own read-modify-write, in this order, with status
// byte 0 marked after the four low fields of 0xB8.
TEST(TopologyTuning, SingleHubFieldsInOrder) {
  fixture::Platform p;
  topo::define_functions(p);
  auto r = p.run_phase([](LinkContext* c) { apply_single_hub_tuning(topology::add_hub(c, 0), c); });
  EXPECT_EQ(topo::accesses(r), (std::vector<std::string>{
                                   "rd32 00:10.1+0b8 = 00000000",
                                   "wr32 00:10.1+0b8 := 00002000",
                                   "rd32 00:10.1+0b8 = 00002000",
                                   "wr32 00:10.1+0b8 := 00002400",
                                   "rd32 00:10.1+0b8 = 00002400",
                                   "wr32 00:10.1+0b8 := 00002410",
                                   "rd32 00:10.1+0b8 = 00002410",
                                   "wr32 00:10.1+0b8 := 00002413",
                                   "rd32 00:10.1+050 = 00000000",
                                   "wr32 00:10.1+050 := 00000100",
                                   "rd32 00:10.1+04c = 00000000",
                                   "wr32 00:10.1+04c := c0000000",
                                   "rd32 00:10.1+04c = c0000000",
                                   "wr32 00:10.1+04c := e0000000",
                                   "rd32 00:10.1+0b8 = 00002413",
                                   "wr32 00:10.1+0b8 := 00012413",
                               }));
  EXPECT_EQ(topo::status_writes(r), std::vector<uint32_t>{0x000001});
  const auto l = fixture::lines(r);
  const auto pos = [&](const char* line) { return std::find(l.begin(), l.end(), line) - l.begin(); };
  const auto mark = pos("wr32 00:14.1+09c := 00000001");
  EXPECT_LT(pos("wr32 00:10.1+0b8 := 00002413"), mark);
  EXPECT_GT(pos("rd32 00:10.1+050 = 00000000"), mark);
  EXPECT_LT(mark, std::ptrdiff_t(l.size()));
}

}  // namespace
