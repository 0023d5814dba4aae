// Link discovery: which links answer, what they report, the node ids, and the
// peers joining the two ends of every link.
#include <gtest/gtest.h>

#include "context/context.h"
#include "discovery/discovery.h"
#include "tests/discovery/board.h"

using namespace linkinit;
using board::HubLink;
using board::SocketLink;
using fixture::grep;
using fixture::lines;
using fixture::port_bytes;
using fixture::progress_writes;

namespace {

const LinkContext& context(const sim::CallResult& r) { return fixture::block_of(r).context; }

bool none_of(const std::vector<std::string>& l, const std::string& s) {
  for (const std::string& x : l)
    if (x.find(s) != std::string::npos) return false;
  return true;
}

// Socket 0 on bus 0xFF with link 0 to I/O hub 0's link 0; socket 0's link 1
// and the hub's link 1 lead nowhere.
fixture::Platform one_socket_one_hub() {
  fixture::Platform p;
  board::scratch(p);
  board::hub(p, 0, 0, 8);
  board::socket(p, 0xFF);
  board::socket_link(p, 0xFF, 0, {.to_hub = true});
  board::dead_socket_link(p, 0xFF, 1);
  board::hub_link(p, 0, 0, {.phy = 0x12345678});
  board::dead_hub_link(p, 0, 1);
  return p;
}

// Both sockets' link 0 to the hub (socket a to hub link a), their links 1 to
// each other. The hub's reports give the sockets node ids 0 and 1.
fixture::Platform two_sockets_one_hub() {
  fixture::Platform p;
  board::scratch(p);
  board::hub(p, 0, 0, 8);
  for (unsigned bus : {0xFF, 0xFE}) {
    board::socket(p, bus);
    board::socket_link(p, bus, 0, {.to_hub = true});
    board::socket_link(p, bus, 1);
  }
  board::hub_link(p, 0, 0, {.peer_low = 0x01000000});
  board::hub_link(p, 0, 1, {.peer_low = 0x00010000});
  return p;
}

// Socket a faces hub a through its link 0 and the hub's link 1 - i_a, the
// hubs join through their links i_0 and i_1, the sockets through their
// links 1. The hubs report socket node ids 0x10 and 0x11.
fixture::Platform two_sockets_two_hubs(unsigned i0, unsigned i1) {
  fixture::Platform p;
  board::scratch(p);
  p.reg(0, 20, 0, 0x160, 0xFF40);
  board::hub(p, 0, board::kSecondHubAttached | (i0 ? board::kHubLinkIsLink1 : 0), 8);
  board::hub(p, 0x40, i1 ? board::kHubLinkIsLink1 : 0, 9);
  for (unsigned bus : {0xFF, 0xFE}) {
    board::socket(p, bus);
    board::socket_link(p, bus, 0, {.to_hub = true});
    board::socket_link(p, bus, 1);
  }
  board::hub_link(p, 0, i0, {.peer_low = 0});
  board::hub_link(p, 0, 1 - i0, {.peer_word = 0x200, .peer_low = 0x01000000});
  board::hub_link(p, 0x40, i1, {.peer_low = 0});
  board::hub_link(p, 0x40, 1 - i1, {.peer_word = 0x200, .peer_low = 0x00010000});
  return p;
}

TEST(DiscoverLinks, StatusBytesThroughLiveAndDeadLinks) {
  auto p = one_socket_one_hub();
  auto r = board::discover(p);
  EXPECT_EQ(r.stop, sim::Stop::kRet);
  // (status byte 1, status byte 0) through an agent whose link 0 answers and
  // whose link 1 does not.
  const std::pair<uint32_t, uint32_t> agent_steps[] = {
      {0x10, 0}, {0x11, 0}, {0x12, 0}, {0x13, 0},    {0x14, 0},    {0x15, 0},    {0x16, 0},
      {0x17, 0}, {0x11, 0}, {0x12, 0}, {0x12, 0x10}, {0x17, 0x10}, {0x18, 0x10}, {0x19, 0x10},
  };
  std::vector<uint32_t> want = {0xA4000000, 0xA4010000};
  for (auto [b1, b0] : agent_steps) want.push_back(0xA4010000 | b1 << 8 | b0);
  want.push_back(0xA4020000);
  want.push_back(0xA4030000);
  for (auto [b1, b0] : agent_steps) want.push_back(0xA4030000 | b1 << 8 | b0);
  for (uint32_t b2 : {4, 5, 6}) want.push_back(0xA4000000 | b2 << 16);
  EXPECT_EQ(progress_writes(r), want);
}

// The order of accesses: block A's identifier, status, capability and status
// again; then the peer report, rate codes or hub link status per kind.
TEST(DiscoverLinks, AccessesOfEachLinkInOrder) {
  auto p = one_socket_one_hub();
  auto r = board::discover(p);
  std::vector<std::string> accesses;
  for (const std::string& l : lines(r))
    if (l.find("00:14.1+09c") == std::string::npos && l.compare(0, 4, "out8") != 0) accesses.push_back(l);
  EXPECT_EQ(accesses, (std::vector<std::string>{
                          "rd16 ff:02.1+000 = 7a7a",      "rd32 ff:02.1+080 = 04000001", "rd32 ff:02.1+068 = 00000300",
                          "rd32 ff:02.1+080 = 04000001",  "rd32 ff:02.0+050 = 80000000", "rd32 ff:02.1+050 = 18120018",
                          "rd16 ff:02.5+000 = 7a7a",      "rd32 ff:02.5+080 = 00000000", "rd16 00:0d.0+000 = 7a7a",
                          "rd32 00:0d.0+840 = 04000001",  "rd32 00:0d.0+828 = 00000500", "rd32 00:0d.0+840 = 04000001",
                          "rd32 00:10.0+0cc = 00000000",  "rd32 00:10.0+0d0 = 00000000", "rd32 00:10.0+0d4 = 01000000",
                          "rd32 00:10.0+0d8 = 00000000",  "rd32 00:14.2+200 = 00000000", "rd32 00:0d.0+820 = 12345678",
                          "wr32 00:0d.0+820 := 12340000", "rd16 00:0d.1+000 = 7a7a",     "rd32 00:0d.1+840 = 00000000",
                          "rd32 00:14.0+09c = 00000000",  "rd32 00:10.1+04c = 00080000", "ret",
                      }));
  const LinkContext& c = context(r);
  const LinkRecord& s = c.sockets[0].links[0];
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.trained, 1);
  EXPECT_EQ(s.cap_code, 3);
  EXPECT_EQ(s.marked, 1);
  EXPECT_EQ(s.cur_rate_code, 0x18);
  EXPECT_EQ(s.aux_rate_code, 0x00);
  EXPECT_EQ(s.min_rate_code, 0x12);
  EXPECT_EQ(s.max_rate_code, 0x18);
  const LinkRecord& h = c.hubs[0].links[0];
  EXPECT_EQ(h.active, 1);
  EXPECT_EQ(h.cap_code, 5);
  EXPECT_EQ(h.phy_status, 0x5678);
  EXPECT_EQ(c.hubs[0].node_id, 8);
  EXPECT_EQ(c.sockets[0].links[1].active, 0);
  EXPECT_EQ(c.hubs[0].links[1].active, 0);
  EXPECT_EQ(p.read32(0, 13, 0, 0x820), 0x12340000u);
}

// A link answers when its identifier is neither all ones nor 0 and its
// status has bit 0 set. Expected links that do not answer stop the module,
// after every link of that agent was tried.
TEST(DiscoverLinks, LinksThatDoNotAnswer) {
  enum How { kAbsent, kIdZero, kNotAlive };
  struct Case {
    const char* name;
    unsigned agent, link;  // 0, 1 sockets; 2 hub
    How how;
    uint8_t minor;  // 0: no fatal
    uint32_t last_progress;
  };
  const Case cases[] = {
      {"socket 0 link 0 absent", 0, 0, kAbsent, 2, 0xA4011810},
      {"socket 0 link 1 identifier 0", 0, 1, kIdZero, 2, 0xA4011810},
      {"socket 1 link 0 not alive", 1, 0, kNotAlive, 2, 0xA4011810},
      {"hub link 1 not alive", 2, 1, kNotAlive, 3, 0xA4031810},
  };
  for (const Case& k : cases) {
    auto p = two_sockets_one_hub();
    const unsigned bus = k.agent == 2 ? 0 : 0xFF - k.agent;
    const unsigned dev = k.agent == 2 ? 13 : 2;
    const unsigned fn = k.agent == 2 ? k.link : (k.link ? 5 : 1);
    if (k.how == kAbsent) p.scenario.regs.remove(sim::make_bdf(bus, dev, fn));
    if (k.how == kIdZero) p.reg(bus, dev, fn, 0x000, 0);
    if (k.how == kNotAlive) p.reg(bus, dev, fn, k.agent == 2 ? 0x840 : 0x080, board::kTrained);
    auto r = board::discover(p);
    EXPECT_EQ(r.stop, sim::Stop::kSpin) << k.name;
    EXPECT_EQ(port_bytes(r).back(), 0xE1) << k.name;
    EXPECT_EQ(p.read32(0, 20, 1, 0x0A0), 0xE1000000u | uint32_t(k.minor) << 16) << k.name;
    EXPECT_EQ(progress_writes(r).back(), k.last_progress) << k.name;
    const LinkContext& c = context(r);
    const AgentRecord& a = c.agents[k.agent];
    EXPECT_EQ(a.links[k.link].active, 0) << k.name;
    EXPECT_EQ(a.links[1 - k.link].active, 1) << k.name << ": the other link is still tried";
  }
}

TEST(DiscoverLinks, SingleSocketModeToleratesLinksThatDoNotAnswer) {
  auto p = one_socket_one_hub();
  p.scenario.regs.remove(sim::make_bdf(0xFF, 2, 5));
  auto r = board::discover(p);
  EXPECT_EQ(r.stop, sim::Stop::kRet);
  EXPECT_EQ(port_bytes(r), std::vector<uint8_t>{0xA4});
  EXPECT_EQ(context(r).sockets[0].links[1].active, 0);
}

// The strap makes I/O hub 0's links active before discovery; a strap link
// that does not answer keeps that, and the socket facing it then has no
// report to take its node id from.
TEST(DiscoverLinks, StrapActiveHubLinkThatDoesNotAnswerStaysActive) {
  auto p = two_sockets_one_hub();
  p.reg(0, 20, 2, 0x0D4, 0x01000C00);
  board::dead_hub_link(p, 0, 1);
  auto r = board::discover(p);
  const LinkContext& c = context(r);
  EXPECT_EQ(c.single_socket_mode, 1);
  EXPECT_EQ(c.hubs[0].links[1].active, 1);
  EXPECT_EQ(c.hubs[0].links[1].trained, 0);
  EXPECT_EQ(c.hubs[0].links[0].trained, 1);
  EXPECT_EQ(r.stop, sim::Stop::kSpin);
  EXPECT_EQ(p.read32(0, 20, 1, 0x0A0), 0xE1050000u);
}

TEST(DiscoverLinks, TrainedBitReadsInvertedOnOneSocketRevision) {
  struct Case {
    uint16_t device;
    uint8_t revision;
    bool bit26;
    uint8_t trained;
  };
  const Case cases[] = {
      {0x2C40, 0, true, 0}, {0x2C40, 0, false, 1}, {0x2C4E, 0, true, 0},  // low 4 bits are not the family
      {0x2C40, 1, true, 1}, {0x2C40, 1, false, 0}, {0x2C70, 0, true, 1},
  };
  for (const Case& k : cases) {
    auto p = one_socket_one_hub();
    board::socket(p, 0xFF, k.device, k.revision);
    board::socket_link(p, 0xFF, 0, {.status = board::kAlive | (k.bit26 ? board::kTrained : 0), .to_hub = true});
    // The hub identifies as the same part: only a socket's link reads inverted.
    p.reg(0, 20, 0, 0x000, (uint32_t(k.device) << 16) | board::kVendor).reg(0, 20, 0, 0x008, k.revision);
    auto r = board::discover(p);
    const LinkContext& c = context(r);
    EXPECT_EQ(c.sockets[0].links[0].trained, k.trained) << std::hex << k.device << " rev " << int(k.revision);
    EXPECT_EQ(c.hubs[0].device_id, k.device);
    EXPECT_EQ(c.hubs[0].links[0].trained, 1) << "hub links are never inverted";
  }
}

// On a hub's bus the physical-layer registers sit at 0x840 and 0x828; a
// socket whose bus is a hub bus is read there too.
TEST(DiscoverLinks, HubBusOffsetsFollowTheBusNotTheAgent) {
  auto p = one_socket_one_hub();
  p.host().top_bus = 0x40;
  p.reg(0, 20, 0, 0x160, 0xFF40);  // a second hub's bus 0x40 is recorded; the hub is not attached
  board::socket(p, 0x40);
  p.reg(0x40, 2, 1, 0x000, 0x2C907A7A).reg(0x40, 2, 1, 0x840, board::kUp).reg(0x40, 2, 1, 0x828, 0x600);
  p.reg(0x40, 2, 0, 0x050, 0x80000000).reg(0x40, 2, 5, 0x000, 0x2C907A7A);
  auto r = board::discover(p);
  EXPECT_EQ(r.stop, sim::Stop::kRet);
  EXPECT_EQ(grep(r, "rd32 40:02.1+8").size(), 3u);
  EXPECT_TRUE(none_of(lines(r), "40:02.1+080"));
  EXPECT_EQ(context(r).sockets[0].links[0].cap_code, 6);
}

TEST(DiscoverLinks, HubLinkReportAndStatus) {
  auto p = one_socket_one_hub();
  board::hub_link(p, 0, 1,
                  {.peer_word = 0x11223344,
                   .peer_word2 = 0x55667788,
                   .peer_low = 0x0000A1B2,
                   .peer_high = 0xC3D4E5F6,
                   .link_status = 0x00000020,
                   .phy = 0xFFFF0001});
  board::hub_link(p, 0, 0, {.link_status = 0x00000010});
  auto r = board::discover(p);
  const LinkRecord& l = context(r).hubs[0].links[1];
  EXPECT_EQ(l.peer_word, 0x11223344u);
  EXPECT_EQ(l.peer_word2, 0x55667788u);
  EXPECT_EQ(std::vector<uint8_t>(l.peer_bytes, l.peer_bytes + 8),
            (std::vector<uint8_t>{0x00, 0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}));
  EXPECT_EQ(l.status_b5, 1);
  EXPECT_EQ(l.status_b4, 0);
  EXPECT_EQ(context(r).hubs[0].links[0].status_b4, 1);
  EXPECT_EQ(context(r).hubs[0].links[0].status_b5, 0);
  EXPECT_EQ(l.phy_status, 0x0001);
  EXPECT_EQ(p.read32(0, 13, 1, 0x820), 0xFFFF0000u);
  EXPECT_EQ(grep(r, "rd32 00:14.2+280").size(), 1u);
}

// A socket's node id: bits 8..12 of the facing hub link's peer word, then the
// position of the first nonzero peer byte.
TEST(NodeIds, FromTheFacingHubLinksReport) {
  struct Case {
    uint32_t peer_word, low, high;
    uint8_t node;
  };
  const Case cases[] = {
      {0x00000300, 0x00000000, 0x00010000, 0x1D},
      {0x00006300, 0x00000000, 0x00010000, 0x1D},  // bits 13 and 14 do not reach the node id
      {0x000000FF, 0x01000000, 0x00000000, 0x00},  // nor bits 0..7
      {0x00001F00, 0x00000000, 0x00000080, 0xFF},
      {0x00000100, 0x00800001, 0x00000000, 0x09},  // the first nonzero byte counts
  };
  for (const Case& k : cases) {
    auto p = one_socket_one_hub();
    board::hub_link(p, 0, 0, {.peer_word = k.peer_word, .peer_low = k.low, .peer_high = k.high});
    auto r = board::discover(p);
    EXPECT_EQ(r.stop, sim::Stop::kRet);
    EXPECT_EQ(context(r).sockets[0].node_id, k.node) << std::hex << k.peer_word << " " << k.low << " " << k.high;
  }
}

TEST(NodeIds, AllZeroPeerBytesOfTheFacingLinkAreFatal) {
  auto p = one_socket_one_hub();
  board::hub_link(p, 0, 0, {.peer_word = 0x300, .peer_low = 0});
  auto r = board::discover(p);
  EXPECT_EQ(r.stop, sim::Stop::kSpin);
  EXPECT_EQ(port_bytes(r).back(), 0xE1);
  EXPECT_EQ(p.read32(0, 20, 1, 0x0A0), 0xE1050000u);
  EXPECT_EQ(progress_writes(r).back(), 0xA4050000u);
}

// With one hub, socket 1 takes its node id from hub link 1 only.
TEST(NodeIds, OneHubSocketFacesTheHubLinkOfItsIndex) {
  fixture::Platform p;
  board::scratch(p);
  p.scenario.cpu.apic_id = 0x01000000;  // socket 1 runs, socket 0 is not there
  board::hub(p, 0, 0, 8);
  board::socket(p, 0xFE);
  board::socket_link(p, 0xFE, 0, {.to_hub = true});
  board::dead_socket_link(p, 0xFE, 1);
  board::hub_link(p, 0, 0, {.peer_word = 0x300, .peer_low = 0x00010000});
  board::dead_hub_link(p, 0, 1);
  auto r = board::discover(p);
  EXPECT_EQ(r.stop, sim::Stop::kRet);
  EXPECT_EQ(context(r).sockets[1].node_id, 0);

  board::hub_link(p, 0, 1, {.peer_word = 0x300, .peer_low = 0x00010000});
  r = board::discover(p);
  EXPECT_EQ(context(r).sockets[1].node_id, 0x19);
}

TEST(Pairing, OneHub) {
  auto p = two_sockets_one_hub();
  auto r = board::discover(p);
  EXPECT_EQ(r.stop, sim::Stop::kRet);
  EXPECT_EQ(board::peers(p, r),
            (std::vector<std::string>{"h0.l0", "s1.l1", "h0.l1", "s0.l1", "s0.l0", "s1.l0", "-", "-"}));
  const LinkContext& c = context(r);
  EXPECT_EQ(c.sockets[0].node_id, 0);
  EXPECT_EQ(c.sockets[1].node_id, 1);
  EXPECT_EQ(c.hubs[0].links[0].marked, 1);  // the one hub still names a link to the other hub
  EXPECT_EQ(c.hubs[0].links[1].marked, 0);
}

// A socket's link to the other socket faces that socket's link 0 unless its
// link 0 leads to the hub.
TEST(Pairing, OneHubWithTheSocketsLinks1ToTheHub) {
  auto p = two_sockets_one_hub();
  board::socket_link(p, 0xFE, 0);
  board::socket_link(p, 0xFE, 1, {.to_hub = true});
  board::socket_link(p, 0xFF, 0);
  board::socket_link(p, 0xFF, 1, {.to_hub = true});
  auto r = board::discover(p);
  EXPECT_EQ(board::peers(p, r),
            (std::vector<std::string>{"s1.l0", "h0.l0", "s0.l0", "h0.l1", "s0.l1", "s1.l1", "-", "-"}));
}

TEST(Pairing, OneHubSingleSocketModeLeavesSocketLinksToSocketsUnpaired) {
  auto p = two_sockets_one_hub();
  p.reg(0, 20, 2, 0x0D4, 0x01000000);
  auto r = board::discover(p);
  EXPECT_EQ(context(r).single_socket_mode, 1);
  EXPECT_EQ(board::peers(p, r), (std::vector<std::string>{"h0.l0", "-", "h0.l1", "-", "s0.l0", "s1.l0", "-", "-"}));
}

TEST(Pairing, TwoHubs) {
  struct Case {
    unsigned i0, i1;
    std::vector<std::string> peers;
  };
  const Case cases[] = {
      {0, 0, {"h0.l1", "s1.l1", "h1.l1", "s0.l1", "h1.l0", "s0.l0", "h0.l0", "s1.l0"}},  // both name link 0
      {1, 0, {"h0.l0", "s1.l1", "h1.l1", "s0.l1", "s0.l0", "h1.l0", "h0.l1", "s1.l0"}},
      {1, 1, {"h0.l0", "s1.l1", "h1.l0", "s0.l1", "s0.l0", "h1.l1", "s1.l0", "h0.l1"}},
  };
  for (const Case& k : cases) {
    auto p = two_sockets_two_hubs(k.i0, k.i1);
    auto r = board::discover(p);
    EXPECT_EQ(r.stop, sim::Stop::kRet) << k.i0 << k.i1;
    EXPECT_EQ(board::peers(p, r), k.peers) << k.i0 << k.i1;
    const LinkContext& c = context(r);
    EXPECT_EQ(c.sockets[0].node_id, 0x10);
    EXPECT_EQ(c.sockets[1].node_id, 0x11);
    EXPECT_EQ(c.hubs[0].node_id, 8);
    EXPECT_EQ(c.hubs[1].node_id, 9);
    EXPECT_EQ(c.hubs[0].links[k.i0].marked, 1);
    EXPECT_EQ(c.hubs[0].links[1 - k.i0].marked, 0);
    EXPECT_EQ(c.hubs[1].links[k.i1].marked, 1);
    EXPECT_EQ(grep(r, "rd32 00:14.0+09c").size(), 2u);  // read again for the pairing
    EXPECT_EQ(grep(r, "rd32 40:14.0+09c").size(), 2u);
  }
}

// The hub-to-hub link is joined even when it is not active.
TEST(Pairing, TwoHubsJoinTheirLinkToEachOtherWhetherOrNotActive) {
  auto p = two_sockets_two_hubs(0, 0);
  p.reg(0, 20, 2, 0x0D4, 0x01000000);  // single socket mode: hub links may be missing
  board::dead_hub_link(p, 0, 0);
  board::dead_hub_link(p, 0x40, 0);
  auto r = board::discover(p);
  EXPECT_EQ(r.stop, sim::Stop::kRet);
  const LinkContext& c = context(r);
  EXPECT_EQ(c.hubs[0].links[0].active, 0);
  EXPECT_EQ(board::peers(p, r),
            (std::vector<std::string>{"h0.l1", "-", "h1.l1", "-", "h1.l0", "s0.l0", "h0.l0", "s1.l0"}));
}

// Hub 1's link to a socket names a node id no present socket has, or the
// socket it names has no link to a hub.
TEST(Pairing, TwoHubsUnmatchedNodeIsFatal) {
  struct Case {
    const char* name;
    bool socket1_present;
    uint32_t peer_low;
    bool socket1_to_hub;
  };
  const Case cases[] = {
      {"socket 1 does not answer", false, 0x00010000, true},
      {"all-zero report names port 7", false, 0x00000000, true},
      {"the socket has no link to a hub", true, 0x00010000, false},
  };
  for (const Case& k : cases) {
    auto p = two_sockets_two_hubs(0, 0);
    if (!k.socket1_present) p.scenario.regs.remove(sim::make_bdf(0xFE, 0, 0));
    board::hub_link(p, 0x40, 1, {.peer_word = 0x200, .peer_low = k.peer_low});
    board::socket_link(p, 0xFE, 0, {.to_hub = k.socket1_to_hub});
    auto r = board::discover(p);
    EXPECT_EQ(r.stop, sim::Stop::kSpin) << k.name;
    EXPECT_EQ(port_bytes(r).back(), 0xE1) << k.name;
    EXPECT_EQ(p.read32(0, 20, 1, 0x0A0), 0xE1040000u) << k.name;
  }
}

// In the two-hub pairing an all-zero report is port 7, not a halt. With
// socket 1 absent, hub 1's link to a socket names socket 0 that way.
TEST(Pairing, TwoHubsAllZeroReportNamesPort7) {
  auto p = two_sockets_two_hubs(0, 0);
  p.scenario.regs.remove(sim::make_bdf(0xFE, 0, 0));
  board::hub_link(p, 0, 1, {.peer_word = 0x200, .peer_low = 0, .peer_high = 0x00000001});
  board::hub_link(p, 0x40, 1, {.peer_word = 0x200, .peer_low = 0});
  auto r = board::discover(p);
  EXPECT_EQ(r.stop, sim::Stop::kRet);
  EXPECT_EQ(context(r).sockets[0].node_id, 0x17);
  const auto peers = board::peers(p, r);
  EXPECT_EQ(peers[5], "s0.l0");
  EXPECT_EQ(peers[7], "s0.l0");
  EXPECT_EQ(peers[0], "h1.l1");  // joined last
}

// Socket 0 is not fitted: its node id stays 0 and is never matched, even by
// a hub report naming node 0, which socket 1 carries.
TEST(Pairing, TwoHubsAnAbsentSocketIsNeverMatched) {
  auto p = two_sockets_two_hubs(0, 0);
  p.scenario.cpu.apic_id = 0x01000000;
  p.scenario.regs.remove(sim::make_bdf(0xFF, 0, 0));
  board::dead_hub_link(p, 0, 1);
  board::hub_link(p, 0x40, 1, {.peer_low = 0x01000000});
  auto r = board::discover(p);
  EXPECT_EQ(r.stop, sim::Stop::kRet);
  EXPECT_EQ(context(r).sockets[1].node_id, 0);
  EXPECT_EQ(board::peers(p, r), (std::vector<std::string>{"-", "-", "h1.l1", "-", "h1.l0", "-", "h0.l0", "s1.l0"}));
}

// On its own, the two-hub pairing marks the links its status reads name.
TEST(Pairing, TwoHubsMarksTheHubToHubLinks) {
  fixture::Platform p;
  p.reg(0, 20, 0, 0x09C, board::kHubLinkIsLink1).reg(0x40, 20, 0, 0x09C, 0);
  auto r = p.run_phase([](LinkContext* c) {
    for (AgentRecord& h : c->hubs) {
      h.present = 1;
      h.link_count = 2;
      for (unsigned j = 0; j < 2; ++j) h.links[j].index = uint8_t(j);
    }
    c->hubs[1].bus = 0x40;
    c->single_socket_mode = 1;
    pair_links_two_hubs(c);
  });
  EXPECT_EQ(lines(r), (std::vector<std::string>{"rd32 00:14.0+09c = 10000000", "rd32 40:14.0+09c = 00000000", "ret"}));
  const LinkContext& c = context(r);
  EXPECT_EQ(c.hubs[0].links[1].marked, 1);
  EXPECT_EQ(c.hubs[1].links[0].marked, 1);
  EXPECT_EQ(c.hubs[0].links[0].marked + c.hubs[1].links[1].marked, 0);
  EXPECT_EQ(board::peers(p, r), (std::vector<std::string>{"-", "-", "-", "-", "-", "h1.l0", "h0.l1", "-"}));
}

// Two hubs, and one socket without a link that does not lead to a hub: the
// socket pair is left unjoined.
TEST(Pairing, TwoHubsWithoutASocketToSocketLink) {
  for (unsigned bus : {0xFF, 0xFE}) {
    auto p = two_sockets_two_hubs(0, 0);
    board::socket_link(p, bus, 1, {.to_hub = true});
    auto r = board::discover(p);
    EXPECT_EQ(r.stop, sim::Stop::kRet);
    EXPECT_EQ(board::peers(p, r),
              (std::vector<std::string>{"h0.l1", "-", "h1.l1", "-", "h1.l0", "s0.l0", "h0.l0", "s1.l0"}))
        << std::hex << bus;
  }
}

}  // namespace
