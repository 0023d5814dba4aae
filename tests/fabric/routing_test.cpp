// Node target routing: the layouts, the two enable paths and the order of
// accesses across hubs.
#include <gtest/gtest.h>

#include "fabric/fabric.h"
#include "hubs.h"

using namespace linkinit;
using fixture::at;
using hubs::accesses;

namespace {

// The trace name of a register, not the module's register value.
using hubs::reg;

constexpr unsigned kNodeTarget = 0x80;

struct SocketPlacement {
  bool present;
  uint8_t node_id;
  bool local;
  uint16_t device_id = hubs::kSocketId;
};

void place_sockets(LinkContext* c, const SocketPlacement (&s)[2]) {
  for (unsigned i = 0; i < 2; ++i) {
    hubs::add_socket(c, i, s[i].node_id, s[i].local, s[i].device_id);
    c->sockets[i].present = s[i].present;
  }
}

// Entry k holds a 6-bit node id at bits 16 + 6k.
uint64_t entries(const uint8_t (&e)[8]) {
  uint64_t v = 0;
  for (unsigned k = 0; k < 8; ++k) v |= uint64_t(e[k]) << (16 + 6 * k);
  return v;
}

struct LayoutCase {
  const char* name;
  uint8_t single, early_rev_targets, hub_e0_extra, hub_revision;
  SocketPlacement sockets[2];
  uint64_t before;      // node target register before the phase
  uint8_t expected[8];  // node id of each entry OR-ed in
  uint16_t low_after;   // bits 0..15 afterwards
  bool writes_8c;
};

const LayoutCase kLayouts[] = {
    // Only the low six bits of a node id fit an entry; the absent socket's
    // option and family play no part.
    {"single socket",
     1,
     0,
     1,
     0x13,
     {{true, 0x47, true}, {false, 9, false, 0x2C71}},
     0x8A0A,
     {7, 7, 7, 7, 7, 7, 7, 7},
     0x8A0B,
     false},
    {"alternate beats remote and paired",
     0,
     1,
     1,
     0x0E,
     {{true, 4, false}, {true, 5, false, 0x2C71}},
     0x8A0A,
     {0, 0, 5, 0, 4, 0, 0, 0},
     0x8A0B,
     true},
    {"early option on revision 0x10",
     0,
     1,
     1,
     0x10,
     {{true, 9, false}, {true, 6, true}},
     0x8A0A,
     {6, 6, 6, 6, 9, 6, 6, 6},
     0x8A2F,
     true},
    {"remote target from socket 0",
     0,
     0,
     1,
     0x13,
     {{true, 2, true}, {true, 3, false}},
     0x8A0A,
     {2, 2, 2, 2, 3, 2, 2, 2},
     0x8A2F,
     false},
    {"paired by an absent socket",
     0,
     0,
     0,
     0x13,
     {{true, 4, true}, {false, 7, false, 0x2C7A}},
     0x8A0A,
     {4, 7, 4, 4, 4, 4, 4, 4},
     0x8A1B,
     false},
    {"default, absent socket numbered",
     0,
     0,
     0,
     0x13,
     {{true, 1, true}, {false, 2, false}},
     0x00FE,
     {1, 1, 2, 1, 1, 1, 1, 1},
     0x008F,
     false},
    {"default keeps held entries",
     0,
     0,
     0,
     0x13,
     {{true, 1, true}, {true, 2, false}},
     0xFC00000000000070,
     {1, 1, 2, 1, 1, 1, 1, 1},
     0x0001,
     false},
    {"no local socket",
     0,
     0,
     0,
     0x13,
     {{true, 5, false}, {true, 6, false}},
     0,
     {5, 0, 6, 0, 0, 0, 0, 0},
     0x0001,
     false},
};

TEST(Routing, LayoutsOnOneHub) {
  for (const LayoutCase& k : kLayouts) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    hubs::define_functions(p);
    hubs::set64(p, 0, 16, 1, kNodeTarget, k.before);
    p.host().early_rev_targets = k.early_rev_targets;
    p.host().hub_e0_extra = k.hub_e0_extra;
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      place_sockets(c, k.sockets);
      hubs::add_hub(c, 0, k.hub_revision);
      c->single_socket_mode = k.single;
      program_routing(c);
    });
    const uint64_t want = (k.before & ~uint64_t(0xFFFF)) | entries(k.expected) | k.low_after;
    EXPECT_EQ(hubs::read64(p, 0, 16, 1, kNodeTarget), want);
    EXPECT_EQ(fixture::block_of(r).early_rev_targets, k.early_rev_targets);
    EXPECT_EQ(at(r, reg(0, 16, 1, 0x8C)),
              k.writes_8c ? std::vector<std::string>{"wr32 00:10.1+08c := 0000008b"} : std::vector<std::string>{});
    for (const std::string& line : accesses(r)) EXPECT_EQ(line.find(" 80:"), std::string::npos) << line;
  }
}

struct EnableCase {
  const char* name;
  uint8_t single;
  bool second_hub;
  uint8_t revision;
  uint32_t control_before;
  unsigned first_status;
  std::vector<std::string> hub0_control;  // accesses of hub 0's fabric control register
};

TEST(Routing, EnablePathsByRevision) {
  const EnableCase cases[] = {
      {"early hub is claimed",
       1,
       false,
       0x0F,
       0x01C00000,
       1,
       {"rd32 00:10.1+04c = 01c00000", "wr32 00:10.1+04c := 01c00001"}},
      {"later hub takes the fixed target",
       1,
       false,
       0x10,
       0x01C00001,
       1,
       {"rd32 00:10.1+04c = 01c00001", "wr32 00:10.1+04c := 01400001", "rd32 00:10.1+04c = 01400001",
        "wr32 00:10.1+04c := 01400000"}},
      {"single socket with both hubs",
       1,
       true,
       0x10,
       0x01C00000,
       2,
       {"rd32 00:10.1+04c = 01c00000", "wr32 00:10.1+04c := 01c00001"}},
      {"two sockets, early hub",
       0,
       false,
       0x0F,
       0x00000000,
       2,
       {"rd32 00:10.1+04c = 00000000", "wr32 00:10.1+04c := 00000001"}},
  };
  for (const EnableCase& k : cases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    hubs::define_functions(p);
    p.reg(0, 16, 1, 0x4C, k.control_before).reg(0x80, 16, 1, 0x4C, k.control_before);
    p.host().early_rev_targets = 1;
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      // The first present node is socket 1's: 0x0D, of which bits 22..24 take 5.
      hubs::add_socket(c, 0, 0x0A)->present = 0;
      hubs::add_socket(c, 1, 0x0D);
      hubs::add_hub(c, 0, k.revision);
      if (k.second_hub) hubs::add_hub(c, 1, k.revision);
      c->single_socket_mode = k.single;
      program_routing(c);
    });
    EXPECT_EQ(at(r, reg(0, 16, 1, 0x4C)), k.hub0_control);
    EXPECT_EQ(hubs::status2(r), (std::vector<unsigned>{k.first_status, 3, 4, 5, 6, 7, 8}));
    // Only a platform of more than one socket with both hubs drops the option.
    EXPECT_EQ(fixture::block_of(r).early_rev_targets, 1);
    if (k.second_hub) {
      EXPECT_EQ(at(r, reg(0x80, 16, 1, 0x4C)),
                (std::vector<std::string>{"rd32 80:10.1+04c = 01c00000", "wr32 80:10.1+04c := 01c00001"}));
    }
  }
}

// Two sockets and two early hubs: the option is cleared before any layout is
// chosen, so both hubs take the default layout and 0x8C stays alone; hub 1's
// register 0xAC lies between the enables and the node targets.
TEST(Routing, TwoHubsInOrder) {
  fixture::Platform p;
  hubs::define_functions(p);
  p.host().early_rev_targets = 1;
  p.reg(0x80, 16, 1, 0xAC, 0x00003F00);
  const sim::CallResult r = p.run_phase([](LinkContext* c) {
    hubs::two_hubs(c, 0x0E);
    program_routing(c);
  });
  // Entries 1, 1, 2, 1, 1, 1, 1, 1: socket 0 (node 1) runs the module.
  EXPECT_EQ(accesses(r), (std::vector<std::string>{
                             "rd32 00:10.1+04c = 00000000",
                             "wr32 00:10.1+04c := 00000001",
                             "rd32 80:10.1+04c = 00000000",
                             "wr32 80:10.1+04c := 00000001",
                             "rd32 80:10.1+0ac = 00003f00",
                             "wr32 80:10.1+0ac := 00000001",
                             "rd32 00:10.1+080 = 00000000",
                             "rd32 00:10.1+084 = 00000000",
                             "wr32 00:10.1+080 := 20410001",
                             "wr32 00:10.1+084 := 04104104",
                             "rd32 80:10.1+080 = 00000000",
                             "rd32 80:10.1+084 = 00000000",
                             "wr32 80:10.1+080 := 20410001",
                             "wr32 80:10.1+084 := 04104104",
                         }));
  EXPECT_EQ(fixture::block_of(r).early_rev_targets, 0);
  EXPECT_EQ(hubs::status2(r), (std::vector<unsigned>{2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
