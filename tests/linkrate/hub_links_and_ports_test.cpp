// Hub link enables, the fixed set for hub links not in use, and the socket
// ports: which link each follows and the parameters copied from it.
#include <gtest/gtest.h>

#include "context/context.h"
#include "linkrate/linkrate.h"
#include "tests/linkrate/rig.h"
#include "tests/support/fixture.h"

using namespace linkinit;

namespace {

TEST(SetupHubLinks, EnablesActiveLinksAndAlwaysTheHubBits) {
  struct Case {
    bool link0, link1;
  };
  for (const Case& k : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "links " << k.link0 << k.link1);
    fixture::Platform p;
    rig::define_functions(p);
    p.reg(rig::kHubBus[1], 20, 2, 0x1C0, 0x100);
    auto r = p.run_phase([&](LinkContext* c) {
      AgentRecord* hub = topology::add_hub(c, 1, {.bus = rig::kHubBus[1]});
      hub->links[0].active = k.link0;
      hub->links[1].active = k.link1;
      setup_hub_links(c);
    });
    EXPECT_EQ(!rig::accesses_to(r, rig::at(0x40, 20, 2, 0x200)).empty(), k.link0);
    EXPECT_EQ(!rig::accesses_to(r, rig::at(0x40, 20, 2, 0x280)).empty(), k.link1);
    EXPECT_EQ(p.read32(0x40, 20, 2, 0x1C0), 0x103u);
    EXPECT_EQ(p.read32(0x40, 20, 2, 0x1EC), 0x3u);
    EXPECT_EQ(fixture::grep(r, "wr32 ").size(), 2u + k.link0 + k.link1);
  }
}

TEST(ProgramInactiveHubLinks, FixedSetIntoEachInactiveLink) {
  for (uint8_t on : {0, 1}) {
    fixture::Platform p;
    rig::define_functions(p);
    p.host().inactive_hub_links_on = on;
    auto r = p.run_phase([](LinkContext* c) {
      topology::add_hub(c, 0, {.bus = rig::kHubBus[0]})->links[0].active = 1;
      AgentRecord* hub1 = topology::add_hub(c, 1, {.bus = rig::kHubBus[1]});
      hub1->links[0].active = hub1->links[1].active = 1;
      program_inactive_hub_links(c);
    });
    const std::vector<std::string> want =
        on ? std::vector<std::string>{"wr32 00:0d.1+b0c := 0fff0000", "wr32 00:0d.1+b08 := 00000444",
                                      "wr32 00:0d.1+900 := 00000003", "wr32 00:0d.1+b00 := 07ffffff",
                                      "wr32 00:0d.1+b8c := 07c00000", "wr32 00:0d.1+998 := 01000001",
                                      "wr32 00:0d.1+b30 := 0555438c", "wr32 00:0d.1+b34 := a4000660",
                                      "wr32 00:0d.1+b3c := 02400000", "wr32 00:0d.1+b3c := 02d10000",
                                      "wr32 00:0d.1+b40 := 00000008", "ret"}
           : std::vector<std::string>{"ret"};
    EXPECT_EQ(fixture::lines(r), want);
  }
}

// In 0xD0, bit 3 is port A's link choice and bit 2 is port B's, set for link 1 and clear for link
// 0. Bits 1 and 0 belong to A and B and are cleared when that port is not in use. An enabled port
// leaves its low bit as found, and a disabled port leaves its choice bit as found. For example,
// 0x07 with A off and B on link 1 loses only bit 1 and becomes 0x05.
struct PortCase {
  const char* name;
  uint8_t a_enable, a_link, b_enable, b_link;
  uint32_t d0_before, d0_after;
  std::vector<uint8_t> status0;
};

// status0 lists the nonzero low status bytes in order: 1 or 2 for port A in use or not, then 3 or
// 4 for port B.
const PortCase kPortCases[] = {
    {.name = "A follows link 1, B link 0",
     .a_enable = 1,
     .a_link = 1,
     .b_enable = 1,
     .b_link = 0,
     .d0_before = 0x0F,
     .d0_after = 0x0B,
     .status0 = {1, 3}},
    {.name = "A not in use keeps bit 3",
     .a_enable = 0,
     .a_link = 1,
     .b_enable = 1,
     .b_link = 1,
     .d0_before = 0x07,
     .d0_after = 0x05,
     .status0 = {2, 3}},
    {.name = "B on link 0 keeps bit 0",
     .a_enable = 1,
     .a_link = 0,
     .b_enable = 1,
     .b_link = 0,
     .d0_before = 0x0F,
     .d0_after = 0x03,
     .status0 = {1, 3}},
    {.name = "neither in use",
     .a_enable = 0,
     .a_link = 0,
     .b_enable = 0,
     .b_link = 0,
     .d0_before = 0x0F,
     .d0_after = 0x0C,
     .status0 = {2, 4}},
    {.name = "any nonzero link index selects link 1",
     .a_enable = 1,
     .a_link = 2,
     .b_enable = 1,
     .b_link = 7,
     .d0_before = 0x00,
     .d0_after = 0x0C,
     .status0 = {1, 3}},
};

TEST(ProgramSocketPorts, SelectionBits) {
  for (const PortCase& k : kPortCases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    rig::define_functions(p);
    p.host().link_tuning_mode = 2;
    AgentOptions& o = p.host().agent_options[kSocket1];
    o.port_a_enable = k.a_enable, o.port_a_link = k.a_link;
    o.port_b_enable = k.b_enable, o.port_b_link = k.b_link;
    p.reg(rig::kSocketBus[1], 0, 0, 0xD0, k.d0_before);
    auto r = p.run_phase([](LinkContext* c) {
      rig::full_platform(c);
      c->sockets[0].present = 0;
      program_socket_ports(c);
    });
    EXPECT_EQ(p.read32(rig::kSocketBus[1], 0, 0, 0xD0), k.d0_after);
    std::vector<uint8_t> s0;
    for (uint32_t v : fixture::progress_writes(r))
      if (uint8_t(v) != 0) s0.push_back(uint8_t(v));
    EXPECT_EQ(s0, k.status0);
    // Tuning mode 2 leaves the port control and parameter registers alone.
    for (unsigned off : {0xE0u, 0xE4u, 0xF0u, 0xF4u})
      EXPECT_TRUE(rig::accesses_to(r, rig::at(rig::kSocketBus[1], 0, 0, off)).empty());
  }
}

TEST(ProgramSocketPorts, StatusBytesForOneSocket) {
  fixture::Platform p;
  rig::define_functions(p);
  p.host().agent_options[kSocket0].port_a_enable = 1;
  p.host().agent_options[kSocket0].port_b_enable = 1;
  auto r = p.run_phase([](LinkContext* c) {
    topology::add_socket(c, 0, {.device_id = rig::kSocketDevice});
    program_socket_ports(c);
  });
  EXPECT_EQ(fixture::progress_writes(r),
            (std::vector<uint32_t>{0x00010000, 0x00010000, 0x00010001, 0x00010003, 0x00020000}));
}

// Own high field 0x12 against the far end's 0x20 and low field 5, on a
// socket-to-socket link (port A) and a link to a hub (port B).
TEST(ProgramSocketPorts, PortParametersFromTheFollowedLink) {
  fixture::Platform p;
  rig::define_functions(p);
  p.host().link_tuning_mode = 1;
  AgentOptions& o = p.host().agent_options[kSocket0];
  o.port_a_enable = 1, o.port_a_link = 0;
  o.port_b_enable = 1, o.port_b_link = 1;
  o.link_options[1].link_ctl_option = 1;
  const uint8_t s0 = rig::kSocketBus[0], s1 = rig::kSocketBus[1];
  p.reg(s0, 2, 1, 0xA4, 0xFF12FFFF);                // own link 0: high 0x12
  p.reg(s1, 2, 1, 0xA4, 0x00201400);                // far socket: high 0x20, low 5
  p.reg(s0, 2, 5, 0xA4, 0x00300000);                // own link 1: high 0x30
  p.reg(0, 13, 0, 0x864, 0x002A0C00 | 0x3F000000);  // far hub: high 0x2A, low 3
  p.reg(s0, 0, 0, 0xF4, 0xFFFFFFFF).reg(s0, 0, 0, 0xE4, 0);
  auto r = p.run_phase([](LinkContext* c) {
    rig::full_platform(c);
    // Socket 1 is marked absent so that its own ports are not programmed, yet its link register is
    // still read as the far end of socket 0's link 0.
    c->sockets[1].present = 0;
    program_socket_ports(c);
  });
  // The larger high field wins, and the low field comes from the far end. Port A gets 0x20 in bits
  // 16 to 21 and 5 in bits 10 to 13, bits 0 to 7 are cleared and the other ones survive, giving
  // 0xFFE0D700. Port B keeps its own 0x30 over 0x2A and takes the far end's 3.
  EXPECT_EQ(p.read32(s0, 0, 0, 0xF4), 0xFFE0D700u);
  EXPECT_EQ(p.read32(s0, 0, 0, 0xE4), 0x00300C00u);
  // Bit 7 is set on both ports, but bit 22 only on B, whose followed link 1 has link_ctl_option
  // set.
  EXPECT_EQ(p.read32(s0, 0, 0, 0xF0), 0x00000080u);
  EXPECT_EQ(p.read32(s0, 0, 0, 0xE0), 0x00400080u);
  EXPECT_EQ(fixture::grep(r, "rd32 00:0d.0+"), std::vector<std::string>{"rd32 00:0d.0+864 = 3f2a0c00"});
}

// An active link with a far end gives the port both parameters and control bits. An inactive link
// or a null peer loses only the parameters. Index 2 matches no link, so both are skipped, although
// 0xD0 still treats it as link 1.
TEST(ProgramSocketPorts, FollowedLinkThatCannotBeCopied) {
  struct Case {
    const char* name;
    uint8_t link;
    bool active, peer;
    bool copies, controls;
  };
  const Case cases[] = {
      {"active link with a peer", 1, true, true, true, true},
      {"inactive link", 1, false, true, false, true},
      {"no far end", 1, true, false, false, true},
      {"no such link", 2, true, true, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    rig::define_functions(p);
    p.host().link_tuning_mode = 1;
    p.host().agent_options[kSocket0].port_a_enable = 1;
    p.host().agent_options[kSocket0].port_a_link = k.link;
    p.host().agent_options[kSocket0].link_options[1].link_ctl_option = 1;
    auto r = p.run_phase([&](LinkContext* c) {
      rig::full_platform(c);
      c->sockets[1].present = 0;
      c->sockets[0].links[1].active = k.active;
      if (!k.peer) c->sockets[0].links[1].peer = 0;
      program_socket_ports(c);
    });
    const uint8_t s0 = rig::kSocketBus[0];
    EXPECT_EQ(!rig::accesses_to(r, rig::at(s0, 0, 0, 0xF4)).empty(), k.copies);
    EXPECT_EQ(p.read32(s0, 0, 0, 0xF0), k.controls ? 0x00400080u : 0u);
    EXPECT_EQ(p.read32(s0, 0, 0, 0xD0), 0x8u);  // the selection is made either way
  }
}

}  // namespace
