// Node target routing: the layouts, the two enable paths and the order of
// accesses across hubs.
#include <gtest/gtest.h>

#include "fabric/fabric.h"
#include "tests/fabric/hubs.h"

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
    topology::add_socket(c, i, {.node_id = s[i].node_id, .local = s[i].local, .device_id = s[i].device_id});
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
    {.name = "single socket",
     .single = 1,
     .early_rev_targets = 0,
     .hub_e0_extra = 1,
     .hub_revision = 0x13,
     .sockets = {{.present = true, .node_id = 0x47, .local = true},
                 {.present = false, .node_id = 9, .local = false, .device_id = 0x2C71}},
     .before = 0x8A0A,
     .expected = {7, 7, 7, 7, 7, 7, 7, 7},
     .low_after = 0x8A0B,
     .writes_8c = false},
    {.name = "alternate beats remote and paired",
     .single = 0,
     .early_rev_targets = 1,
     .hub_e0_extra = 1,
     .hub_revision = 0x0E,
     .sockets = {{.present = true, .node_id = 4, .local = false},
                 {.present = true, .node_id = 5, .local = false, .device_id = 0x2C71}},
     .before = 0x8A0A,
     .expected = {0, 0, 5, 0, 4, 0, 0, 0},
     .low_after = 0x8A0B,
     .writes_8c = true},
    {.name = "early option on revision 0x10",
     .single = 0,
     .early_rev_targets = 1,
     .hub_e0_extra = 1,
     .hub_revision = 0x10,
     .sockets = {{.present = true, .node_id = 9, .local = false}, {.present = true, .node_id = 6, .local = true}},
     .before = 0x8A0A,
     .expected = {6, 6, 6, 6, 9, 6, 6, 6},
     .low_after = 0x8A2F,
     .writes_8c = true},
    {.name = "remote target from socket 0",
     .single = 0,
     .early_rev_targets = 0,
     .hub_e0_extra = 1,
     .hub_revision = 0x13,
     .sockets = {{.present = true, .node_id = 2, .local = true}, {.present = true, .node_id = 3, .local = false}},
     .before = 0x8A0A,
     .expected = {2, 2, 2, 2, 3, 2, 2, 2},
     .low_after = 0x8A2F,
     .writes_8c = false},
    {.name = "paired by an absent socket",
     .single = 0,
     .early_rev_targets = 0,
     .hub_e0_extra = 0,
     .hub_revision = 0x13,
     .sockets = {{.present = true, .node_id = 4, .local = true},
                 {.present = false, .node_id = 7, .local = false, .device_id = 0x2C7A}},
     .before = 0x8A0A,
     .expected = {4, 7, 4, 4, 4, 4, 4, 4},
     .low_after = 0x8A1B,
     .writes_8c = false},
    {.name = "default, absent socket numbered",
     .single = 0,
     .early_rev_targets = 0,
     .hub_e0_extra = 0,
     .hub_revision = 0x13,
     .sockets = {{.present = true, .node_id = 1, .local = true}, {.present = false, .node_id = 2, .local = false}},
     .before = 0x00FE,
     .expected = {1, 1, 2, 1, 1, 1, 1, 1},
     .low_after = 0x008F,
     .writes_8c = false},
    {.name = "default keeps held entries",
     .single = 0,
     .early_rev_targets = 0,
     .hub_e0_extra = 0,
     .hub_revision = 0x13,
     .sockets = {{.present = true, .node_id = 1, .local = true}, {.present = true, .node_id = 2, .local = false}},
     .before = 0xFC00000000000070,
     .expected = {1, 1, 2, 1, 1, 1, 1, 1},
     .low_after = 0x0001,
     .writes_8c = false},
    // Node ids from 32 up use an entry's top bit; entry 2 straddles the
    // register's two halves (bits 28..33) and entry 7 ends at bit 63.
    {.name = "default with node ids of 32 and above",
     .single = 0,
     .early_rev_targets = 0,
     .hub_e0_extra = 0,
     .hub_revision = 0x13,
     .sockets = {{.present = true, .node_id = 0x21, .local = true}, {.present = true, .node_id = 0x3E, .local = false}},
     .before = 0,
     .expected = {0x21, 0x21, 0x3E, 0x21, 0x21, 0x21, 0x21, 0x21},
     .low_after = 0x0001,
     .writes_8c = false},
    {.name = "paired with node id 63 at entry 1",
     .single = 0,
     .early_rev_targets = 0,
     .hub_e0_extra = 0,
     .hub_revision = 0x13,
     .sockets = {{.present = true, .node_id = 0x20, .local = true},
                 {.present = true, .node_id = 0x3F, .local = false, .device_id = 0x2C71}},
     .before = 0,
     .expected = {0x20, 0x3F, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
     .low_after = 0x0011,
     .writes_8c = false},
    {.name = "no local socket",
     .single = 0,
     .early_rev_targets = 0,
     .hub_e0_extra = 0,
     .hub_revision = 0x13,
     .sockets = {{.present = true, .node_id = 5, .local = false}, {.present = true, .node_id = 6, .local = false}},
     .before = 0,
     .expected = {5, 0, 6, 0, 0, 0, 0, 0},
     .low_after = 0x0001,
     .writes_8c = false},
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
      topology::add_hub(c, 0, {.revision = k.hub_revision});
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
      {.name = "early hub is claimed",
       .single = 1,
       .second_hub = false,
       .revision = 0x0F,
       .control_before = 0x01C00000,
       .first_status = 1,
       .hub0_control = {"rd32 00:10.1+04c = 01c00000", "wr32 00:10.1+04c := 01c00001"}},
      // From a clear field every bit of the target must be written: a write
      // that misses bit 24 leaves 0x00400001.
      {.name = "later hub takes the fixed target",
       .single = 1,
       .second_hub = false,
       .revision = 0x10,
       .control_before = 0x00000001,
       .first_status = 1,
       .hub0_control = {"rd32 00:10.1+04c = 00000001", "wr32 00:10.1+04c := 01400001", "rd32 00:10.1+04c = 01400001",
                        "wr32 00:10.1+04c := 01400000"}},
      // From a full field the bit the target does not have must be cleared.
      {.name = "the fixed target replaces what the field held",
       .single = 1,
       .second_hub = false,
       .revision = 0x10,
       .control_before = 0x01C00001,
       .first_status = 1,
       .hub0_control = {"rd32 00:10.1+04c = 01c00001", "wr32 00:10.1+04c := 01400001", "rd32 00:10.1+04c = 01400001",
                        "wr32 00:10.1+04c := 01400000"}},
      {.name = "single socket with both hubs",
       .single = 1,
       .second_hub = true,
       .revision = 0x10,
       .control_before = 0x01C00000,
       .first_status = 2,
       .hub0_control = {"rd32 00:10.1+04c = 01c00000", "wr32 00:10.1+04c := 01c00001"}},
      {.name = "two sockets, early hub",
       .single = 0,
       .second_hub = false,
       .revision = 0x0F,
       .control_before = 0x00000000,
       .first_status = 2,
       .hub0_control = {"rd32 00:10.1+04c = 00000000", "wr32 00:10.1+04c := 00000001"}},
  };
  for (const EnableCase& k : cases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    hubs::define_functions(p);
    p.reg(0, 16, 1, 0x4C, k.control_before).reg(0x80, 16, 1, 0x4C, k.control_before);
    p.host().early_rev_targets = 1;
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      // The first present node is socket 1's: 0x0D, of which bits 22..24 take 5.
      topology::add_socket(c, 0, {.node_id = 0x0A})->present = 0;
      topology::add_socket(c, 1, {.node_id = 0x0D});
      topology::add_hub(c, 0, {.revision = k.revision});
      if (k.second_hub) topology::add_hub(c, 1, {.revision = k.revision});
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
