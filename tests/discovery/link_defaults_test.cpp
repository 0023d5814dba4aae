// Register-block locations of the links of present agents.
#include <gtest/gtest.h>

#include <array>

#include "discovery/discovery.h"
#include "tests/discovery/board.h"

using namespace linkinit;

namespace {

using Blocks = std::array<uint8_t, 10>;  // dev A..E, then func A..E

// Flattens the ten fields in the order of Blocks, devices first and then functions, so that one
// comparison covers a whole link and the tables below can be read by position.
Blocks blocks_of(const LinkRecord& l) {
  return {l.dev_a, l.dev_b, l.dev_c, l.dev_d, l.dev_e, l.func_a, l.func_b, l.func_c, l.func_d, l.func_e};
}

TEST(SetLinkDefaults, PresentAgentsGetTheirKindsBlocksAbsentOnesStayZero) {
  fixture::Platform p;
  auto r = p.run_phase([](LinkContext* c) {
    // Just the second agent of each kind is made present, with a different bus for each. A default
    // written to the wrong index, or a bus taken from the wrong kind, then shows up.
    c->sockets[1].present = 1;
    c->sockets[1].bus = 0xFE;
    c->hubs[1].present = 1;
    c->hubs[1].bus = 0x40;
    set_link_defaults(c);
  });
  EXPECT_EQ(fixture::lines(r), std::vector<std::string>{"ret"});  // no hardware access
  const LinkContext& c = fixture::block_of(r).context;

  // Both socket links use device 2 for A and B; link 0 has functions 1 and 0, link 1 has 5 and 4.
  // C and E hold 255 in both device and function.
  const Blocks socket_link[2] = {{2, 2, 255, 0, 255, 1, 0, 255, 0, 255}, {2, 2, 255, 0, 255, 5, 4, 255, 0, 255}};
  // The hub links differ in two places: A goes from function 0 to 1 on device 13, and B from
  // device 16 to 17.
  const Blocks hub_link[2] = {{13, 16, 16, 16, 17, 0, 0, 1, 1, 1}, {13, 17, 16, 16, 17, 1, 0, 1, 1, 1}};
  EXPECT_EQ(c.sockets[1].link_count, 2);
  EXPECT_EQ(c.hubs[1].link_count, 2);
  for (unsigned j = 0; j < 2; ++j) {
    EXPECT_EQ(blocks_of(c.sockets[1].links[j]), socket_link[j]) << "socket link " << j;
    EXPECT_EQ(blocks_of(c.hubs[1].links[j]), hub_link[j]) << "hub link " << j;
    EXPECT_EQ(c.sockets[1].links[j].bus, 0xFE);
    EXPECT_EQ(c.hubs[1].links[j].bus, 0x40);
    EXPECT_EQ(c.sockets[1].links[j].index, j);
    EXPECT_EQ(c.hubs[1].links[j].index, j);
    EXPECT_EQ(c.sockets[1].links[j].active, 0);  // discovery decides that
  }

  // The absent agents must stay all zero, not 255, and must not get a link count either.
  for (const AgentRecord* a : {&c.sockets[0], &c.hubs[0]}) {
    EXPECT_EQ(a->link_count, 0);
    for (const LinkRecord& l : a->links) {
      EXPECT_EQ(blocks_of(l), Blocks{});
      EXPECT_EQ(l.bus, 0);
      EXPECT_EQ(l.index, 0);
    }
  }
}

}  // namespace
