// A board file's host fields against its [platform]: left out, they follow
// the platform; given and contradicting it, they are named in a warning
// that says what the module will do.
#include <gtest/gtest.h>

#include "core/records.h"
#include "sim/input/scenario.h"
#include "sim/report/topology.h"
#include "sim/run/caller.h"

namespace {

using sim::parse_scenario;

constexpr const char* kOneSocketOneHub =
    "[platform.socket0]\n[platform.hub0]\n[platform.wires]\n\"socket0.link0\" = \"hub0.link0\"\n";

TEST(BoardCheck, WarnsOnHostFieldsThatContradictThePlatform) {
  struct Case {
    const char* board;
    const char* warning;  // the one warning, or null for none
  };
  const Case cases[] = {
      // Left out: consistent with the platform, no warning.
      {"[platform]\n[platform.socket0]\n[platform.hub0]\n", nullptr},
      {"[host]\necam_base = 0xE0000000\n[platform]\n[platform.socket0]\n[platform.socket1]\n[platform.hub0]\n",
       nullptr},
      {"[host]\ntop_bus = 0xFF\n[platform]\n[platform.socket0]\n[platform.hub0]\n", nullptr},
      {"[host]\ntop_bus = 0x41\n[platform]\n[platform.socket0]\nbus = 0x41\n[platform.socket1]\nbus = 0x40\n"
       "[platform.hub0]\n",
       nullptr},
      {"[platform]\nlocal_socket = 1\n[platform.socket0]\n[platform.socket1]\n[platform.hub0]\n", nullptr},
      // top_bus that matches no socket.
      {"[host]\ntop_bus = 0\n[platform]\n[platform.socket0]\n[platform.hub0]\n",
       "b.toml:2: host.top_bus: 0x0 matches no socket of the platform (socket 0 on 0xff): the module looks for "
       "socket 0 on bus 0x0 and socket 1 on 0xff, neither will answer its probe and the call runs with no socket"},
      // top_bus that finds one socket but not the other.
      {"[host]\ntop_bus = 0xFF\n[platform]\n[platform.socket0]\n[platform.socket1]\nbus = 0x40\n[platform.hub0]\n",
       "b.toml:6: platform.socket1.bus: the module looks for socket 1 on bus 0xfe (host.top_bus 0xff less 1), but "
       "[platform.socket1] is on bus 0x40: socket 1 will not answer its probe and counts as absent"},
      {"[host]\ntop_bus = 0xFE\n[platform]\n[platform.socket1]\nbus = 0xFD\n[platform.socket0]\n[platform.hub0]\n",
       "b.toml:2: host.top_bus: the module looks for socket 0 on bus 0xfe (host.top_bus 0xfe), but "
       "[platform.socket0] is on bus 0xff: socket 0 will not answer its probe and counts as absent"},
      // No top_bus, and sockets the module cannot both find.
      {"[platform]\n[platform.socket0]\nbus = 0x40\n[platform.socket1]\n[platform.hub0]\n",
       "b.toml:3: platform.socket0.bus: socket 1 on bus 0xfe is not on the bus below socket 0's (0x40), where the "
       "module looks for it: socket 1 will not answer its probe and counts as absent"},
      // The local socket is one the platform does not have.
      {"[platform]\nlocal_socket = 1\n[platform.socket0]\n[platform.hub0]\n",
       "b.toml:2: platform.local_socket: the processor that runs the module is socket 1, which the platform does not "
       "have: the module marks it local and then finds it absent"},
      {"[cpu]\napic_id = 0x02000000\n[platform]\n[platform.socket0]\n[platform.hub0]\n",
       "b.toml:2: cpu.apic_id: the processor that runs the module is socket 1, which the platform does not have (APIC "
       "ID 0x2000000, package shift 1): the module marks it local and then finds it absent"},
      // A [cpu] APIC ID of the other socket than platform.local_socket names.
      {"[cpu]\napic_id = 0x02000000\n[platform]\nlocal_socket = 0\n[platform.socket0]\n[platform.socket1]\n"
       "[platform.hub0]\n",
       "b.toml:2: cpu.apic_id: APIC ID 0x2000000 (package shift 1) is socket 1's, but platform.local_socket is 0: the "
       "module runs as socket 1"},
      {"[cpu]\napic_id = 0x02000000\n[platform]\nlocal_socket = 1\n[platform.socket0]\n[platform.socket1]\n"
       "[platform.hub0]\n",
       nullptr},
  };
  for (const Case& c : cases) {
    const sim::Scenario s = parse_scenario(c.board, "b.toml");
    if (!c.warning) {
      EXPECT_TRUE(s.warnings.empty()) << c.board << "\nwarned: " << s.warnings.front();
      continue;
    }
    ASSERT_EQ(s.warnings.size(), 1u) << c.board;
    EXPECT_EQ(s.warnings[0], c.warning) << c.board;
  }
}

TEST(BoardCheck, HostFieldsLeftOutFollowThePlatform) {
  const sim::Scenario s = parse_scenario(
      "[cpu]\napic_id = 0\n[platform]\npackage_shift = 2\n[platform.socket1]\nbus = 0x20\n"
      "[platform.hub0]\n",
      "b.toml");
  EXPECT_EQ(s.host().ecam_base, 0xE0000000u);
  EXPECT_EQ(s.host().top_bus, 0x21);  // socket 1 alone: socket 0's bus is the one above
  // A [cpu] that gives only the APIC ID takes the other answers from the platform.
  EXPECT_EQ(s.cpu.apic_base_msr, 0xFEE00900u);
  EXPECT_EQ(s.cpu.cpuid_b_1[0], 2u);
  // Explicit values stay as given.
  const sim::Scenario e = parse_scenario(
      "[host]\necam_base = 0xC0000000\ntop_bus = 0x10\n[platform]\n[platform.socket0]\nbus = 0x10\n[platform.hub0]\n",
      "b.toml");
  EXPECT_EQ(e.host().ecam_base, 0xC0000000u);
  EXPECT_EQ(e.host().top_bus, 0x10);
  EXPECT_TRUE(e.warnings.empty());
}

TEST(BoardCheck, AShortBoardBootsWithSocketZeroLocalAndPresent) {
  const std::vector<sim::Scenario> boards = {
      parse_scenario(std::string("[host]\necam_base = 0xE0000000\n[platform]\n") + kOneSocketOneHub, "b.toml"),
      sim::load_scenario_file(std::string(LINKINIT_SOURCE_DIR) + "/examples/minimal-board.toml")};
  for (const sim::Scenario& s : boards) {
    const std::string& board = s.source;
    EXPECT_TRUE(s.warnings.empty()) << board;
    sim::NativeRoute route;
    sim::Caller caller(s, route);
    const sim::BootReport r = caller.boot();
    ASSERT_EQ(r.end, sim::BootEnd::kComplete) << board << ": " << r.why;
    const sim::Topology t = sim::read_topology(caller.block(), caller.block_address());
    EXPECT_TRUE(t.agents[0].present) << board;
    EXPECT_TRUE(t.agents[0].is_local) << board;
    EXPECT_TRUE(t.agents[0].links[0].trained) << board;
  }
}

}  // namespace
