// The topology read back from a final HostBlock, as text and DOT.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>

#include "core/records.h"
#include "sim/report/topology.h"
#include "tests/tools/run_tool.h"

using namespace linkinit;
using ::testing::HasSubstr;

namespace {

// The address the block is taken to have in the platform's memory. Peer fields hold such
// addresses, not host pointers, so the same value has to go to read_topology.
constexpr uint32_t kBlockPhys = 0x00200000;

// A HostBlock whose LinkContext holds what discovery would have left.
struct Block {
  // Zeroed, so an agent or link that a test doesn't set up is absent or inactive. The records hold
  // no pointers into this vector, which is why a Block can be returned by value with its pairs
  // intact.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(sizeof(HostBlock), 0);
  HostBlock& h() { return *reinterpret_cast<HostBlock*>(bytes.data()); }
  AgentRecord& agent(unsigned a) { return h().context.agents[a]; }
  LinkRecord& link(unsigned a, unsigned l) { return agent(a).links[l]; }
  // The record's byte offset in the block added to the block's address: a record at offset 0x10
  // would be at 0x00200010. The link must belong to this Block, or the subtraction means nothing.
  uint32_t phys(const LinkRecord& l) {
    return kBlockPhys + uint32_t(reinterpret_cast<const uint8_t*>(&l) - bytes.data());
  }

  // Returns the block so that calls can be chained. Two links per agent are recorded, and both are
  // then listed even if up is never called for them.
  Block& present(unsigned a, uint8_t bus, uint8_t node, uint16_t device, uint8_t rev, bool local = false) {
    AgentRecord& r = agent(a);
    r.present = 1;
    r.bus = bus;
    r.node_id = node;
    r.device_id = device;
    r.revision = rev;
    r.is_local = local;
    r.link_count = 2;
    return *this;
  }
  // Active and trained are separate: trained = false leaves an end that is active but did not
  // train, which is how the tests get links trained at one end only.
  Block& up(unsigned a, unsigned l, uint8_t rate = 0, bool marked = false, bool trained = true) {
    LinkRecord& r = link(a, l);
    r.active = 1;
    r.trained = trained;
    r.cur_rate_code = rate;
    r.marked = marked;
    return *this;
  }
  // Writes both directions, so the far ends agree. The test of one-way links sets peer by hand
  // instead.
  Block& pair(unsigned a, unsigned l, unsigned b, unsigned m) {
    link(a, l).peer = phys(link(b, m));
    link(b, m).peer = phys(link(a, l));
    return *this;
  }
};

// Two sockets and two hubs as two-hub discovery pairs them: each hub's
// marked link faces the other hub, its other link the socket of its node.
Block two_hub_platform() {
  Block b;
  b.present(0, 0xFF, 0x08, 0x2C41, 0x01, true).present(1, 0xFE, 0x10, 0x2C41, 0x01);
  b.present(2, 0x00, 0x00, 0x3420, 0x13).present(3, 0x40, 0x01, 0x3420, 0x13);
  // Socket 1's link 1 gets rate code 22 against 24 at the other end, and hub 1's link 1 stays
  // untrained, so the report has one link whose ends differ in rate and one trained at a single
  // end.
  b.up(0, 0, 24, true).up(0, 1, 24).up(1, 0, 24, true).up(1, 1, 22);
  b.up(2, 0, 0, true).up(2, 1).up(3, 0, 0, true).up(3, 1, 0, false, false);
  b.pair(0, 0, 2, 1).pair(1, 0, 3, 1).pair(0, 1, 1, 1).pair(2, 0, 3, 0);
  return b;
}

TEST(Topology, TwoHubPlatformAsText) {
  Block b = two_hub_platform();
  const sim::Topology t = sim::read_topology(b.bytes, kBlockPhys);
  // A pair is listed once, from its lower-numbered agent. Hub ends here have rate code 0, which
  // isn't printed, so a socket-to-hub line shows the socket's code alone; where two nonzero codes
  // differ, as 24 and 22 do, each is named with its end.
  EXPECT_EQ(
      sim::topology_text(t),
      "topology: 2 sockets, 2 I/O hubs\n"
      "agents\n"
      "  socket 0   bus ff  node 08  device 2c41  revision 01  local\n"
      "  socket 1   bus fe  node 10  device 2c41  revision 01\n"
      "  I/O hub 0  bus 00  node 00  device 3420  revision 13\n"
      "  I/O hub 1  bus 40  node 01  device 3420  revision 13\n"
      "links\n"
      "  socket 0 link 0   --  I/O hub 0 link 1  trained, rate code 24 (index 3), marked at socket 0 link 0\n"
      "  socket 0 link 1   --  socket 1 link 1   trained, rate code 24 at socket 0 link 1, 22 at socket 1 link 1\n"
      "  socket 1 link 0   --  I/O hub 1 link 1  trained at socket 1 link 0 only, rate code 24 (index 3), "
      "marked at socket 1 link 0\n"
      "  I/O hub 0 link 0  --  I/O hub 1 link 0  trained, marked at both ends\n");
}

TEST(Topology, OneHubPlatformAsDot) {
  Block b;
  // Here socket 1 is the local one, not socket 0, so the bold outline must follow the flag and not
  // the position. Agent 3 stays absent, and no hub1 node may appear.
  b.present(0, 0xFF, 0x08, 0x2C70, 0x02).present(1, 0xFE, 0x10, 0x2C70, 0x02, true).present(2, 0, 0, 0x3420, 0x12);
  b.h().context.single_socket_mode = 0;
  b.up(0, 0, 18, true).up(1, 0, 18, true).up(2, 0, 0, true).up(2, 1).up(0, 1, 18).up(1, 1, 18, false, false);
  b.pair(0, 0, 2, 0).pair(1, 0, 2, 1).pair(0, 1, 1, 1);
  sim::Topology t = sim::read_topology(b.bytes, kBlockPhys);
  t.caption = "after one call";
  const std::string dot = sim::topology_dot(t);
  // The doubled backslash stands for a backslash and an n in the DOT text, which Graphviz turns
  // into the line break; the caption follows the counts.
  EXPECT_THAT(dot, HasSubstr("label=\"2 sockets, 1 I/O hub\\nafter one call\\n"));
  EXPECT_THAT(
      dot, HasSubstr("  socket1 [label=\"socket 1\\nbus fe  node 10\\ndevice 2c70 rev 02\\nlocal\", style=bold];\n"));
  EXPECT_THAT(dot, HasSubstr("  hub0 [label=\"I/O hub 0\\nbus 00  node 00\\ndevice 3420 rev 12\"];\n"));
  EXPECT_THAT(dot, HasSubstr("  socket0 -- hub0 [taillabel=\"link 0\\nmarked\", headlabel=\"link 0\\nmarked\", "
                             "label=\"rate code 18 (index 1)\", style=solid];\n"));
  EXPECT_THAT(dot, HasSubstr("  socket1 -- hub0 [taillabel=\"link 0\\nmarked\", headlabel=\"link 1\", "
                             "label=\"rate code 18 (index 1)\", style=solid];\n"));
  // Socket 1's link 1 is active but untrained, so the edge is dashed and its label names the end
  // that did train.
  EXPECT_THAT(dot, HasSubstr("  socket0 -- socket1 [taillabel=\"link 1\", headlabel=\"link 1\", "
                             "label=\"trained at socket 0 link 1 only\\nrate code 18 (index 1)\", style=dashed];\n"));
  EXPECT_THAT(dot, Not(HasSubstr("hub1")));
}

// Ends the records leave without a proper far end are shown, not dropped.
TEST(Topology, LinkEndsWithoutAMutualPeer) {
  Block b;
  b.present(0, 0xFF, 0x08, 0x2C41, 0x01, true).present(2, 0, 0, 0x3420, 0x13);
  b.up(0, 0, 24, true).up(2, 0, 0, true);
  b.link(0, 0).peer = b.phys(b.link(2, 0));  // one way only
  b.link(2, 0).peer = kBlockPhys + 0x10;     // into the options, not a link record
  b.up(0, 1, 24);                            // active, no peer
  const std::string text = sim::topology_text(sim::read_topology(b.bytes, kBlockPhys));
  // The socket's record leads to the hub but the hub's doesn't lead back, so the line says why it
  // is one-way, and the hub's end gets a line of its own further down.
  EXPECT_THAT(text, HasSubstr("  socket 0 link 0   --  I/O hub 0 link 0  trained, rate code 24 (index 3), marked at "
                              "both ends, one-way: I/O hub 0 link 0 records an address outside the link records\n"));
  EXPECT_THAT(text, HasSubstr("  socket 0 link 1   active, trained, rate code 24 (index 3), no far end recorded\n"));
  EXPECT_THAT(
      text, HasSubstr("  I/O hub 0 link 0  active, trained, marked, far end at 00200010, outside the link records\n"));
  // Never brought up, but within the agent's link count of 2, so it is listed.
  EXPECT_THAT(text, HasSubstr("  I/O hub 0 link 1  inactive\n"));
}

TEST(Topology, SvgThroughGraphviz) {
  Block b = two_hub_platform();
  const std::string dot = sim::topology_dot(sim::read_topology(b.bytes, kBlockPhys));
  std::string svg;
  try {
    svg = sim::svg_from_dot(dot);
  } catch (const sim::TopologyError& e) {
    // Without a working dot there is nothing to compare, so the test is skipped and not failed.
    GTEST_SKIP() << e.what();
  }
  EXPECT_THAT(svg, HasSubstr("<svg"));
  // Graphviz writes the hyphens of an edge title as &#45;, so the edge socket0--hub0 has to be
  // looked for in that form.
  for (const char* node : {"<title>socket0</title>", "<title>hub1</title>", "<title>socket0&#45;&#45;hub0</title>"})
    EXPECT_THAT(svg, HasSubstr(node));
}

TEST(Topology, ShortBlockIsRefused) {
  // A block of 0x31C + 10 = 806 bytes has to raise the same exception type that the boot report
  // catches and prints as its topology line.
  EXPECT_THROW(sim::read_topology(std::vector<uint8_t>(0x31C + 10), kBlockPhys), sim::TopologyError);
}

TEST(TopoCommand, SvgWithoutGraphvizSaysSo) {
  tooltest::TempDir dir;
  const std::string out = dir.path("topo.svg");
  // The environment given here replaces the whole one, so PATH leads only to the fresh, empty
  // directory and no installed dot can be found. The command itself is started by its full path
  // and needs no PATH.
  const tooltest::Ran r = tooltest::run_linkinit(
      {"topo", tooltest::source_path("tests/tools/data/two-hub.toml"), "--format", "svg", "-o", out},
      {"PATH=" + dir.path("")});
  EXPECT_EQ(r.status, 69);
  EXPECT_THAT(r.err, HasSubstr("graphviz's dot is not installed"));
  // The file can't be opened because it was never made: a failed conversion leaves no empty SVG
  // behind.
  EXPECT_FALSE(std::ifstream(out).good());
}

}  // namespace
