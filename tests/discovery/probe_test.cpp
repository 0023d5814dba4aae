// The running socket, the agents' buses, which agents answer, and the path
// probing takes, as status byte 2 and the post port show it.
#include <gtest/gtest.h>

#include <cstdio>

#include "context/context.h"
#include "discovery/discovery.h"
#include "platform/report.h"
#include "tests/discovery/board.h"

using namespace linkinit;
using fixture::grep;
using fixture::lines;
using fixture::port_bytes;
using fixture::progress_writes;

namespace {

// The order matters: identify_local_socket records the buses that probe_agents then reads from,
// and the progress report puts 0xA2 in the top byte with status byte 2 at 0, which is why the
// expected writes start with 0xA2000000.
sim::CallResult probe(fixture::Platform& p) {
  return p.run_phase([](LinkContext* c) {
    identify_local_socket(c);
    report_progress(c, 0xA2);
    probe_agents(c);
  });
}

TEST(IdentifyLocalSocket, BusesFromTopBusAndTheRunningPackage) {
  struct Case {
    uint8_t top_bus;
    uint32_t apic_id;
    uint32_t package_shift;
    uint8_t bus1;
    unsigned local;
  };
  // Socket 1's bus is the top bus minus one, in 8 bits. The package number is the top byte of
  // apic_id shifted right by package_shift: 0x12 >> 4 is 1, so socket 1 is local, while 0x12 >> 5
  // is 0 and makes it socket 0.
  const Case cases[] = {
      {0xFF, 0x00000000, 0, 0xFE, 0},
      {0x00, 0x01000000, 0, 0xFF, 1},  // socket 1's bus wraps to 255
      {0x80, 0x12000000, 4, 0x7F, 1},  // package 1 above a 4-bit core field
      {0x80, 0x12000000, 5, 0x7F, 0},
  };
  for (const Case& k : cases) {
    fixture::Platform p;
    p.host().top_bus = k.top_bus;
    p.scenario.cpu.apic_id = k.apic_id;
    p.scenario.cpu.cpuid_b_1[0] = k.package_shift;
    auto r = p.run_phase([](LinkContext* c) { identify_local_socket(c); });
    const LinkContext& c = fixture::block_of(r).context;
    EXPECT_EQ(c.sockets[0].bus, k.top_bus);
    EXPECT_EQ(c.sockets[1].bus, k.bus1);
    EXPECT_EQ(c.sockets[0].index, 0);
    EXPECT_EQ(c.sockets[1].index, 1);
    for (unsigned i = 0; i < 2; ++i) {
      // The local socket counts as present before any probing, and the other one does not.
      // probe_agents may still clear this, as a later test shows.
      EXPECT_EQ(c.sockets[i].present, i == k.local) << int(k.top_bus) << " socket " << i;
      EXPECT_EQ(c.sockets[i].is_local, i == k.local) << int(k.top_bus) << " socket " << i;
    }
  }
}

TEST(IdentifyLocalSocket, SecondHubBusMustNotExceedItsLimit) {
  struct Case {
    uint8_t bus, limit;
    uint8_t hub1_bus, hub1_index;
  };
  // The limit is inclusive: bus 0x40 with limit 0x40 is accepted, 0x41 is not. A rejected bus
  // leaves both the bus and the index of the second hub at 0.
  const Case cases[] = {{0x40, 0x40, 0x40, 1}, {0x41, 0x40, 0, 0}, {0x3F, 0x80, 0x3F, 1}, {0xFF, 0x00, 0, 0}};
  for (const Case& k : cases) {
    fixture::Platform p;
    // The register holds the limit in bits 15 to 8 and the bus in bits 7 to 0.
    p.reg(0, 20, 0, 0x160, uint32_t(k.limit) << 8 | k.bus);
    auto r = p.run_phase([](LinkContext* c) { identify_local_socket(c); });
    const LinkContext& c = fixture::block_of(r).context;
    EXPECT_EQ(c.hubs[1].bus, k.hub1_bus) << std::hex << int(k.bus) << "/" << int(k.limit);
    EXPECT_EQ(c.hubs[1].index, k.hub1_index) << std::hex << int(k.bus) << "/" << int(k.limit);
    // Recording a bus does not make the hub present; that is left to probe_agents.
    EXPECT_EQ(c.hubs[1].present, 0);
    EXPECT_EQ(c.hubs[0].bus, 0);
  }
}

TEST(PublishContext, BothSocketBusesEvenWithOneSocket) {
  fixture::Platform p;
  // Socket 1 is left off the board on purpose, yet its two registers on bus 0xFE must still be
  // written.
  board::socket(p, 0xFF);
  auto r = p.run_phase([](LinkContext* c) {
    identify_local_socket(c);
    publish_context(c);
  });
  // The value published is the address of the context inside the block, not that of the block
  // itself, so it follows the layout of HostBlock.
  const uint32_t context = p.scenario.address + offsetof(HostBlock, context);
  char hex[16];
  // Eight lower-case digits, to match how the trace prints a 32-bit value.
  std::snprintf(hex, sizeof hex, "%08x", context);
  const std::string value(hex);
  EXPECT_EQ(grep(r, "wr32"),
            (std::vector<std::string>{"wr32 ff:02.0+080 := " + value, "wr32 ff:02.4+080 := " + value,
                                      "wr32 fe:02.0+080 := " + value, "wr32 fe:02.4+080 := " + value}));
}

// Status byte 2 ends at 7 on every path; 2, 5 or 6 before it names the path.
TEST(ProbeAgents, StatusByte2NamesThePath) {
  struct Case {
    const char* name;
    bool socket0, socket1;
    uint32_t strap;
    std::vector<uint32_t> writes;
    uint8_t single;
    std::vector<uint8_t> ports;
    uint8_t hub0_links_active[2];
  };
  // Each write has the progress code in the top byte and status byte 2 below it, so 0xA2060000 is
  // code 0xA2 at status 6. The strap path changes the code to 0x03, which starts the status again
  // at 0. Bit 24 turns the strap on, bit 11 selects hub link 0 and bit 10 link 1: 0x01000400
  // activates link 1 alone, and 0x00000C00 without bit 24 activates none.
  const Case cases[] = {
      {"one socket, strap ignored",
       true,
       false,
       0x01000C00,
       {0xA2000000, 0xA2010000, 0xA2020000, 0xA2070000},
       1,
       {0xA2},
       {0, 0}},
      {"two sockets", true, true, 0, {0xA2000000, 0xA2010000, 0xA2060000, 0xA2070000}, 0, {0xA2}, {0, 0}},
      {"two sockets, strap",
       true,
       true,
       0x01000C00,
       {0xA2000000, 0xA2010000, 0x03000000, 0x03050000, 0x03070000},
       1,
       {0xA2, 0x03},
       {1, 1}},
      {"two sockets, strap link 1 only",
       true,
       true,
       0x01000400,
       {0xA2000000, 0xA2010000, 0x03000000, 0x03050000, 0x03070000},
       1,
       {0xA2, 0x03},
       {0, 1}},
      {"strap bits without bit 24",
       true,
       true,
       0x00000C00,
       {0xA2000000, 0xA2010000, 0xA2060000, 0xA2070000},
       0,
       {0xA2},
       {0, 0}},
      {"no socket answers", false, false, 0, {0xA2000000, 0xA2010000, 0xA2060000, 0xA2070000}, 0, {0xA2}, {0, 0}},
      {"no socket, strap without links",
       false,
       false,
       0x01000000,
       {0xA2000000, 0xA2010000, 0x03000000, 0x03050000, 0x03070000},
       1,
       {0xA2, 0x03},
       {0, 0}},
  };
  for (const Case& k : cases) {
    fixture::Platform p;
    board::scratch(p);
    board::hub(p, 0);
    p.reg(0, 20, 2, 0x0D4, k.strap);
    // Sockets are put on the board just where they should answer. In the rows without any, the
    // local socket was marked present earlier, so the presence checks below also show that probing
    // clears the mark.
    if (k.socket0) board::socket(p, 0xFF);
    if (k.socket1) board::socket(p, 0xFE);
    auto r = probe(p);
    EXPECT_EQ(r.stop, sim::Stop::kRet) << k.name;
    EXPECT_EQ(progress_writes(r), k.writes) << k.name;
    EXPECT_EQ(port_bytes(r), k.ports) << k.name;
    const LinkContext& c = fixture::block_of(r).context;
    EXPECT_EQ(c.single_socket_mode, k.single) << k.name;
    EXPECT_EQ(c.sockets[0].present, k.socket0) << k.name;
    EXPECT_EQ(c.sockets[1].present, k.socket1) << k.name;
    EXPECT_EQ(c.hubs[0].links[0].active, k.hub0_links_active[0]) << k.name;
    EXPECT_EQ(c.hubs[0].links[1].active, k.hub0_links_active[1]) << k.name;
    // With one socket the strap is never read.
    EXPECT_EQ(grep(r, "rd32 00:14.2+0d4").size(), k.socket0 != k.socket1 ? 0u : 1u) << k.name;
  }
}

TEST(ProbeAgents, StrapLinkToAMissingSocketIsFatal) {
  // No socket is on the board here. Link 0 alone, link 1 alone and both must each be fatal,
  // whereas the strap without links in the table above passes with the same empty board.
  for (uint32_t strap : {0x01000800u, 0x01000400u, 0x01000C00u}) {
    fixture::Platform p;
    board::scratch(p);
    board::hub(p, 0);
    p.reg(0, 20, 2, 0x0D4, strap);
    auto r = probe(p);
    const auto l = lines(r);
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(r.stop, sim::Stop::kSpin) << std::hex << strap;
    // The last trace line is the spin marker, so the fatal code is expected as the final access
    // before it.
    EXPECT_EQ(l[l.size() - 2], "out8 0080 := e0") << std::hex << strap;
    EXPECT_EQ(p.read32(0, 20, 1, 0x0A0), 0xE0000000u) << std::hex << strap;
    // Status byte 2 stops at 1 under the strap progress code.
    EXPECT_EQ(progress_writes(r).back(), 0x03000000u) << std::hex << strap;
  }
}

TEST(ProbeAgents, IdentifiersAndTheLocalSocketThatReadsZero) {
  fixture::Platform p;
  board::scratch(p);
  board::hub(p, 0, 0, 0, 0x13);
  // The low 16 bits are the vendor identifier and the high 16 the device identifier. The device
  // half is nonzero, so the test shows that the vendor half alone decides presence and that 0x2C71
  // is not stored.
  p.reg(0xFF, 0, 0, 0x000, 0x2C710000);  // the local socket: vendor identifier 0
  board::socket(p, 0xFE, 0x2C45, 0x07);
  auto r = probe(p);
  const LinkContext& c = fixture::block_of(r).context;
  // The earlier mark as present is cleared, but is_local stays, so code that looks for the running
  // socket must not take one flag for the other.
  EXPECT_EQ(c.sockets[0].present, 0);
  EXPECT_EQ(c.sockets[0].is_local, 1);
  EXPECT_EQ(c.sockets[0].device_id, 0);
  EXPECT_EQ(c.sockets[1].present, 1);
  EXPECT_EQ(c.sockets[1].device_id, 0x2C45);
  EXPECT_EQ(c.sockets[1].revision, 0x07);
  EXPECT_EQ(c.hubs[0].present, 1);
  EXPECT_EQ(c.hubs[0].device_id, board::kHubDevice);
  EXPECT_EQ(c.hubs[0].revision, 0x13);
  // One answering socket is enough for this mode, even when it is not the local one.
  EXPECT_EQ(c.single_socket_mode, 1);
}

// The hub status register is read only for a recorded second-hub bus, and
// the second hub is probed only when bit 25 says it is attached.
TEST(ProbeAgents, SecondHub) {
  struct Case {
    const char* name;
    uint8_t bus;
    uint32_t status;
    bool answers;
    bool status_read;
    bool probed;
    uint8_t present;
  };
  const Case cases[] = {
      {"no second-hub bus", 0x00, board::kSecondHubAttached, true, false, false, 0},
      {"not attached", 0x40, 0, true, true, false, 0},
      {"attached, does not answer", 0x40, board::kSecondHubAttached, false, true, true, 0},
      {"attached", 0x40, board::kSecondHubAttached, true, true, true, 1},
  };
  for (const Case& k : cases) {
    fixture::Platform p;
    board::scratch(p);
    board::hub(p, 0, k.status);
    // The limit of 0xFF lets every bus in the table through, so the cases differ by bus, attach
    // bit and answer and not by the limit check.
    p.reg(0, 20, 0, 0x160, 0x0000FF00u | k.bus);
    // Without the test of k.bus, the first row would set up a second hub on bus 0, over the
    // registers of the first.
    if (k.answers && k.bus) board::hub(p, k.bus, 0, 0, 0x24);
    board::socket(p, 0xFF);
    auto r = probe(p);
    const LinkContext& c = fixture::block_of(r).context;
    EXPECT_EQ(grep(r, "rd32 00:14.0+09c").size(), k.status_read ? 1u : 0u) << k.name;
    // A 16-bit read of register 0 on bus 0x40 is the sign that the second hub was probed. In the
    // third row it happens and the hub is still absent.
    EXPECT_EQ(grep(r, "rd16 40:14.0+000").size(), k.probed ? 1u : 0u) << k.name;
    EXPECT_EQ(c.hubs[1].present, k.present) << k.name;
    // Revision 0x24 belongs to the second hub alone, so a value copied from the first hub would
    // not pass.
    EXPECT_EQ(c.hubs[1].revision, k.present ? 0x24 : 0) << k.name;
    EXPECT_EQ(c.hubs[1].bus, k.bus) << k.name;  // kept even when the hub is absent
  }
}

}  // namespace
