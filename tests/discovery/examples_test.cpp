// The bundled register-file platforms of discovery: how each call ends, and
// what discovery made of the platform.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/input/scenario.h"
#include "tests/discovery/board.h"

using fixture::lines;
using fixture::port_bytes;

namespace {

// One row per bundled platform file. Rows that end in a fatal stop leave peers empty, and the loop
// then skips both peers and node_ids, so the zero ids in those rows are placeholders and not
// expectations.
struct Example {
  const char* file;
  sim::Stop stop;
  // Post port bytes of the call through link discovery's 0xA4, or all of
  // them when the call ends in discovery.
  std::vector<uint8_t> ports;
  // Expected final value of register 0xA0 at 00:14.1. It is 0 in rows that end in ret or hlt; in
  // the spin rows its top byte repeats the last post port byte, as 0xE1020000 does for 0xE1.
  uint32_t fatal_history;
  std::vector<std::string> peers;  // empty: not checked
  uint8_t node_ids[4];
  // Compared in every row, fatal ones included, because the check comes before the skip for empty
  // peers.
  uint8_t single_socket_mode;
};

// The eight peers go by agent, socket 0, socket 1, hub 0, hub 1, with two links each. For two
// sockets and one hub, entry 1 (socket 0 link 1) is "s1.l1" and entry 3 (socket 1 link 1) is
// "s0.l1", so the two ends name each other. Entries 6 and 7 are "-" because hub 1 is absent. A new
// row has to keep this symmetry.
const Example kExamples[] = {
    {"one-socket-one-hub.toml",
     sim::Stop::kRet,
     {0xA0, 0xA1, 0xA2, 0xA3, 0xA4},
     0,
     {"h0.l0", "-", "-", "-", "s0.l0", "-", "-", "-"},
     {0, 0, 8, 0},
     1},
    {"two-sockets-one-hub.toml",
     sim::Stop::kRet,
     {0xA0, 0xA1, 0xA2, 0xA3, 0xA4},
     0,
     {"h0.l0", "s1.l1", "h0.l1", "s0.l1", "s0.l0", "s1.l0", "-", "-"},
     {0, 1, 8, 0},
     0},
    {"two-sockets-two-hubs.toml",
     sim::Stop::kRet,
     {0xA0, 0xA1, 0xA2, 0xA3, 0xA4},
     0,
     {"h0.l1", "s1.l1", "h1.l1", "s0.l1", "h1.l0", "s0.l0", "h0.l0", "s1.l0"},
     {0, 1, 8, 9},
     0},
    {"strap-two-sockets-one-hub.toml",
     sim::Stop::kRet,
     {0xA0, 0xA1, 0xA2, 0x03, 0xA3, 0xA4},
     0,
     {"h0.l0", "-", "h0.l1", "-", "s0.l0", "s1.l0", "-", "-"},
     {0, 1, 8, 0},
     1},
    {"strap-sockets-missing.toml", sim::Stop::kSpin, {0xA0, 0xA1, 0xA2, 0x03, 0xE0}, 0xE0000000, {}, {}, 0},
    {"two-sockets-one-hub-socket-link-down.toml",
     sim::Stop::kSpin,
     {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xE1},
     0xE1020000,
     {},
     {},
     0},
    {"two-sockets-one-hub-hub-link-down.toml",
     sim::Stop::kSpin,
     {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xE1},
     0xE1030000,
     {},
     {},
     0},
    {"two-hubs-socket-node-unmatched.toml",
     sim::Stop::kSpin,
     {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xE1},
     0xE1040000,
     {},
     {},
     1},
    {"one-socket-one-hub-no-peer-report.toml",
     sim::Stop::kSpin,
     {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xE1},
     0xE1050000,
     {},
     {},
     1},
    {"two-sockets-one-hub-untrained.toml",
     sim::Stop::kHlt,
     {0xA0, 0xA1, 0xA2, 0xA3, 0xA4},
     0,
     {"h0.l0", "s1.l1", "h0.l1", "s0.l1", "s0.l0", "s1.l0", "-", "-"},
     {0, 1, 8, 0},
     0},
};

TEST(BundledExamples, HowEachCallEnds) {
  for (const Example& e : kExamples) {
    const std::string path = std::string(LINKINIT_SOURCE_DIR) + "/examples/register-file/" + e.file;
    // Scenario and machine are built anew for each row, so register values left by one platform,
    // such as a fatal history, can't reach the next.
    sim::Scenario s = sim::load_scenario_file(path);
    sim::Machine m = sim::make_machine(s);
    sim::NativeRoute route;
    sim::CallResult r = route.call(m, s.address, s.block);
    EXPECT_EQ(r.stop, e.stop) << e.file << ": " << r.fault;

    const auto ports = port_bytes(r);
    const auto l = lines(r);
    if (e.stop == sim::Stop::kRet) {
      // Discovery ran to its end (status byte 2 = 6 under 0xA4) and the call
      // went on to the later phases.
      ASSERT_GT(ports.size(), e.ports.size()) << e.file;
      // Just the leading bytes are compared, since the later phases add their own. The size
      // assertion before this keeps begin() + e.ports.size() inside the vector.
      EXPECT_EQ(std::vector<uint8_t>(ports.begin(), ports.begin() + e.ports.size()), e.ports) << e.file;
      // The 24 characters end after "a406", so the code and status byte 2 are compared and the low
      // 16 bits of the write are left open.
      EXPECT_EQ(board::section(r, 0xA4, 0x06).back().substr(0, 24), "wr32 00:14.1+09c := a406") << e.file;
    } else {
      // A call that ends in discovery has no later phases, so the whole port sequence must match,
      // with no extra byte at the end.
      EXPECT_EQ(ports, e.ports) << e.file;
      // Guards the l.size() - 2 index, which would wrap around on a shorter trace.
      ASSERT_GE(l.size(), 2u) << e.file;
      // The last line is the end marker, so the one before it is the final hardware access: a
      // write to 00:14.2, which holds the reset control, before a halt, or the fatal code on the
      // post port before a spin. Both prefixes are 13 characters long, which leaves the register
      // and value open.
      EXPECT_EQ(l[l.size() - 2].substr(0, 13), e.stop == sim::Stop::kHlt ? "wr32 00:14.2+" : "out8 0080 := ") << e.file;
    }
    EXPECT_EQ(m.regs().read32(sim::make_bdf(0, 20, 1), 0x0A0), e.fatal_history) << e.file;

    const linkinit::LinkContext& c = fixture::block_of(r).context;
    EXPECT_EQ(c.single_socket_mode, e.single_socket_mode) << e.file;
    if (e.peers.empty()) continue;
    EXPECT_EQ(board::peers(s.address, r), e.peers) << e.file;
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(c.agents[k].node_id, e.node_ids[k]) << e.file << " agent " << k;
  }
}

// The platform reset: socket 0's register 0xC0 moved up with bit 15 set,
// socket 1's too, then the strobe of bit 10 and the halt.
TEST(BundledExamples, UntrainedLinkResetTrace) {
  const std::string dir = std::string(LINKINIT_SOURCE_DIR) + "/examples/register-file/";
  sim::Scenario s = sim::load_scenario_file(dir + "two-sockets-one-hub-untrained.toml");
  sim::Machine m = sim::make_machine(s);
  sim::NativeRoute route;
  sim::CallResult r = route.call(m, s.address, s.block);
  const auto l = lines(r);
  // This line is the last progress write of discovery. Everything after it must equal the list
  // below, so an added access anywhere before the halt fails the test.
  const auto last = std::find(l.begin(), l.end(), "wr32 00:14.1+09c := a4060000");
  ASSERT_NE(last, l.end());
  EXPECT_EQ(std::vector<std::string>(last + 1, l.end()),
            (std::vector<std::string>{
                "rd32 ff:00.0+0c0 = 00000034", "rd32 fe:00.0+0c0 = 00001a1a", "rd32 ff:00.0+0c0 = 00000034",
                "wr32 ff:00.0+0c0 := 0000b400", "rd32 fe:00.0+0c0 = 00001a1a", "wr32 fe:00.0+0c0 := 001a9a00",
                "rd32 00:14.2+0cc = 00000400", "wr32 00:14.2+0cc := 00000000", "wr32 00:14.2+0cc := 00000400", "hlt"}));
}

}  // namespace
