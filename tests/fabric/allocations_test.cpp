// Allocation values: the triple by family and profile, the socket and hub
// link registers, the pair byte and the min-link value.
#include <gtest/gtest.h>

#include <cstring>

#include "fabric/fabric.h"
#include "fabric/steps.h"
#include "tests/fabric/hubs.h"

using namespace linkinit;
using fixture::at;
using Lines = std::vector<std::string>;

namespace {

// The trace name of a register, not the module's register value.
using hubs::reg;

// Checks how allocation values are chosen and how they reach the registers, first step by step and
// at the end through program_hub_fabric. choose_allocations fills a socket table and a hub link
// table, and the programming steps turn those into register updates. Min-link comes last in that
// chain: with one hub it reads back the link codes, with two it starts from the pair byte, so its
// result depends on the earlier writes. Many registers start from ones or a pattern, so that the
// bits a step must keep show up in the result.
constexpr uint16_t kPaired = 0x2C71;
constexpr uint16_t kOther = hubs::kSocketId;

// The family goes to socket 1 only, and want lists alloc_a, alloc_b and alloc_c in that order.
struct TripleCase {
  uint16_t family;
  uint8_t profile, single;
  bool socket1_present;
  AllocTriple want;
};

TEST(Allocations, TripleByFamilyAndProfile) {
  const TripleCase cases[] = {
      {.family = kPaired, .profile = 3, .single = 0, .socket1_present = true, .want = {40, 16, 32}},
      {.family = kPaired, .profile = 4, .single = 1, .socket1_present = true, .want = {32, 16, 40}},
      {.family = kPaired, .profile = 0, .single = 1, .socket1_present = true, .want = {40, 0, 40}},
      {.family = kPaired, .profile = 2, .single = 0, .socket1_present = true, .want = {32, 24, 32}},
      {.family = kOther, .profile = 1, .single = 1, .socket1_present = true, .want = {24, 16, 24}},
      {.family = kOther, .profile = 2, .single = 0, .socket1_present = true, .want = {32, 8, 24}},
      {.family = kOther, .profile = 3, .single = 1, .socket1_present = true, .want = {32, 0, 32}},
      {.family = kOther, .profile = 0, .single = 0, .socket1_present = true, .want = {24, 16, 24}},
      // The family of an absent socket still counts; its triple stays zero.
      {.family = 0x2C70, .profile = 3, .single = 0, .socket1_present = false, .want = {40, 16, 32}},
  };
  for (const TripleCase& k : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << k.family << " profile " << int(k.profile) << " single "
                                      << int(k.single));
    fixture::Platform p;
    hubs::define_functions(p);
    // All ones at the start show that each update replaces just its six-bit fields.
    for (unsigned off : {0x40, 0x44, 0x48, 0x60}) p.reg(0xFF, 0, 0, off, 0xFFFFFFFF);
    p.host().alloc_profile = k.profile;
    SocketAllocTable table{};
    p.run_phase([&](LinkContext* c) {
      topology::add_socket(c, 0, {.node_id = 1, .local = true});
      // The record is added first and its present flag set afterwards, so an absent socket still
      // carries a device id.
      topology::add_socket(c, 1, {.node_id = 2, .local = false, .device_id = k.family})->present = k.socket1_present;
      c->single_socket_mode = k.single;
      HubLinkAllocTable links{};
      choose_allocations(c, &table, &links);
      program_socket_allocations(c, &table);
    });
    const AllocTriple s0 = table.socket[0], s1 = table.socket[1];
    EXPECT_EQ((std::vector<int>{s0.alloc_a, s0.alloc_b, s0.alloc_c}),
              (std::vector<int>{k.want.alloc_a, k.want.alloc_b, k.want.alloc_c}));
    const std::vector<int> second = {s1.alloc_a, s1.alloc_b, s1.alloc_c};
    const std::vector<int> want = {k.want.alloc_a, k.want.alloc_b, k.want.alloc_c};
    // The table starts zeroed, so zeros for an absent socket mean that its entry was left alone.
    EXPECT_EQ(second, k.socket1_present ? want : std::vector<int>(3, 0));
    // The registers run opposite to the triple: 0x40 takes alloc_c, 0x44 alloc_b and 0x48 alloc_a.
    EXPECT_EQ(p.read32(0xFF, 0, 0, 0x40), 0xFFFFFFC0u | k.want.alloc_c);
    EXPECT_EQ(p.read32(0xFF, 0, 0, 0x44), 0xFFFFFFC0u | k.want.alloc_b);
    EXPECT_EQ(p.read32(0xFF, 0, 0, 0x48), 0xFFFFFFC0u | k.want.alloc_a);
    // The combined register holds all three, alloc_a from bit 16, alloc_b from bit 8 and alloc_c
    // from bit 0. For {40, 16, 32} that is 0xFFC0C0C0 with 0x28, 0x10 and 0x20 put in, or
    // 0xFFE8D0E0.
    EXPECT_EQ(p.read32(0xFF, 0, 0, 0x60), 0xFFC0C0C0u | k.want.alloc_a << 16 | k.want.alloc_b << 8 | k.want.alloc_c);
  }
}

// Revision 0 of device ids 0x2C40 and 0x2C4F gets the combined register 0x60 alone. Revision 1, or
// the id 0x2C50, gets the three single registers first and then 0x60.
TEST(Allocations, CombinedOnlyRevision) {
  struct Case {
    uint16_t device_id;
    uint8_t revision;
    Lines lines;  // socket 0's allocation registers
  };
  // Profile 2 on another family: a = 32, b = 8, c = 24.
  const Lines all = {"rd32 ff:00.0+040 = 00000000",  "wr32 ff:00.0+040 := 00000018", "rd32 ff:00.0+044 = 00000000",
                     "wr32 ff:00.0+044 := 00000008", "rd32 ff:00.0+048 = 00000000",  "wr32 ff:00.0+048 := 00000020",
                     "rd32 ff:00.0+060 = 00000000",  "wr32 ff:00.0+060 := 00200818"};
  // The last two lines of the full list are the read and write of 0x60.
  const Lines combined(all.end() - 2, all.end());
  const Case cases[] = {{0x2C40, 0, combined}, {0x2C4F, 0, combined}, {0x2C40, 1, all}, {0x2C50, 0, all}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << k.device_id << " revision " << int(k.revision));
    fixture::Platform p;
    hubs::define_functions(p);
    p.host().alloc_profile = 2;
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      topology::add_socket(c, 0, {.node_id = 1, .local = true, .device_id = k.device_id, .revision = k.revision});
      SocketAllocTable table{};
      HubLinkAllocTable links{};
      choose_allocations(c, &table, &links);
      program_socket_allocations(c, &table);
    });
    EXPECT_EQ(hubs::accesses(r), k.lines);
  }
}

// Entries are indexed by hub times two plus link. A link toward the other hub gets 56, while a
// link toward a socket or without a far end gets alloc_c.
TEST(Allocations, HubLinkEntries) {
  struct Case {
    const char* name;
    bool two;
    bool drop_peer;  // hub 0's link 1 active with no far end
    uint8_t want[4];
  };
  constexpr uint8_t kUntouched = 0xEE;
  // Another family, profile 0, two sockets: alloc_c is 24.
  const Case cases[] = {
      {"two hubs", true, false, {24, 56, 24, 56}},
      {"link without a far end", true, true, {24, 24, 24, 56}},
      {"one hub", false, false, {24, 24, kUntouched, kUntouched}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    hubs::define_functions(p);
    HubLinkAllocTable links;
    // A filler that no case expects as a value tells an entry that was skipped from one that was
    // written; with one hub, the entries of hub 1 must keep it.
    std::memset(&links, kUntouched, sizeof links);
    p.run_phase([&](LinkContext* c) {
      if (k.two)
        hubs::two_hubs(c);
      else
        hubs::one_hub(c);
      // A peer of zero means no far end; the link itself stays active.
      if (k.drop_peer) c->hubs[0].links[1].peer = 0;
      SocketAllocTable table{};
      choose_allocations(c, &table, &links);
    });
    EXPECT_EQ(std::vector<int>(links.entry, links.entry + 4), std::vector<int>(k.want, k.want + 4));
  }
}

// Values 24 and 32 take two updates: the first clears bits 12 to 15, the second puts code 1 or 2
// in the low three bits. From 0xF007, 24 gives 0x0007 and then 0x0001. Values 40 and 56 go out in
// a single write that also sets bit 16. The cases compare the complete access list, so the number
// and order of writes count as well.
TEST(Allocations, HubLinkRegisters) {
  struct Case {
    uint8_t value;
    unsigned link;
    uint32_t before;
    Lines lines;
  };
  const Case cases[] = {
      {24,
       0,
       0x0000F007,
       {"rd32 00:10.1+0b0 = 0000f007", "wr32 00:10.1+0b0 := 00000007", "rd32 00:10.1+0b0 = 00000007",
        "wr32 00:10.1+0b0 := 00000001"}},
      {32,
       1,
       0x0000F005,
       {"rd32 00:10.1+0b4 = 0000f005", "wr32 00:10.1+0b4 := 00000005", "rd32 00:10.1+0b4 = 00000005",
        "wr32 00:10.1+0b4 := 00000002"}},
      {40, 0, 0x0000F001, {"rd32 00:10.1+0b0 = 0000f001", "wr32 00:10.1+0b0 := 0001003b"}},
      {56, 1, 0x00000000, {"rd32 00:10.1+0b4 = 00000000", "wr32 00:10.1+0b4 := 0001000a"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.value));
    fixture::Platform p;
    hubs::define_functions(p);
    p.reg(0, 16, 1, 0xB0 + 4 * k.link, k.before);
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      AgentRecord* s = topology::add_socket(c, 0, {.node_id = 1, .local = true});
      AgentRecord* h = topology::add_hub(c, 0);
      topology::connect(&s->links[1], &h->links[k.link]);  // the other link stays inactive
      HubLinkAllocTable links{};
      links.entry[k.link] = k.value;
      // A value that would cause writes if the inactive link were not skipped; the expected lines
      // contain none for it.
      links.entry[1 - k.link] = 24;
      program_hub_link_allocations(c, &links);
    });
    EXPECT_EQ(hubs::accesses(r), k.lines);
  }
}

// Topologies for the pair byte: both hubs joined by their links 1; each
// hub's link 0 toward socket i, or active with no far end.
void pair_topology(LinkContext* c, bool hub0_to_socket, bool hub1_to_socket, uint8_t revision = 0x13) {
  hubs::two_hubs(c, revision);
  // Only the far end is removed, so the hub still has an active link 0 that leads to no socket.
  if (!hub0_to_socket) c->hubs[0].links[0].peer = 0;
  if (!hub1_to_socket) c->hubs[1].links[0].peer = 0;
}

// With two hubs, bits 24 to 31 of 0x408 take a byte that follows the socket link's value: 24 gives
// 11 (0x0B) and 40 gives 19 (0x13), in both cases half the value less one. In single-socket mode
// with no socket link on either hub it is 0x7E. With one hub that byte is kept. Separately, from
// revision 0x10 on, bits 16 to 23 become 0x50, with one hub or two.
TEST(Allocations, PairByte) {
  struct Case {
    const char* name;
    bool two;
    uint8_t single;
    bool to_socket[2];
    uint8_t entries[4];
    uint8_t revision;
    uint32_t before;
    uint32_t after[2];  // register 0x408 of hub 0 and hub 1
  };
  const Case cases[] = {
      {"socket links of 24", true, 0, {true, true}, {24, 56, 24, 56}, 0x13, 0xFFFFFFFF, {0x0B50FFFF, 0x0B50FFFF}},
      {"socket links of 40", true, 0, {true, true}, {40, 56, 40, 56}, 0x0F, 0xFFFFFFFF, {0x13FFFFFF, 0x13FFFFFF}},
      {"single socket, no socket link", true, 1, {false, false}, {24, 56, 24, 56}, 0x0F, 0, {0x7E000000, 0x7E000000}},
      // Hub 0 has no socket link: it takes hub 1's socket link, not its
      // link toward hub 0.
      {"single socket, socket link on hub 1",
       true,
       1,
       {false, true},
       {24, 56, 40, 56},
       0x0F,
       0,
       {0x13000000, 0x13000000}},
      // Each hub has its own socket link: neither looks at the other's.
      {"single socket, socket links on both hubs",
       true,
       1,
       {true, true},
       {24, 56, 40, 56},
       0x0F,
       0,
       {0x0B000000, 0x13000000}},
      {"one hub from revision 0x10", false, 0, {true, true}, {24, 24, 0, 0}, 0x10, 0xAABBCCDD, {0xAA50CCDD, 0}},
      {"one hub before revision 0x10", false, 0, {true, true}, {24, 24, 0, 0}, 0x0F, 0xAABBCCDD, {0xAABBCCDD, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    hubs::define_functions(p);
    // Both buses are preset in every case, but with one hub the loop below looks at hub 0 only, so
    // the second value of after is not used.
    for (unsigned bus : hubs::kHubBus) p.reg(bus, 13, 7, 0x408, k.before);
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      if (k.two)
        pair_topology(c, k.to_socket[0], k.to_socket[1], k.revision);
      else
        hubs::one_hub(c, k.revision);
      c->single_socket_mode = k.single;
      HubLinkAllocTable links;
      // The table is filled by hand, without choose_allocations, so a case can combine entries and
      // topology freely.
      std::memcpy(links.entry, k.entries, 4);
      program_pair_byte(c, &links);
    });
    for (unsigned h = 0; h < (k.two ? 2u : 1u); ++h) {
      const unsigned bus = hubs::kHubBus[h];
      // Eight hex digits and the terminating zero.
      char before[9], after[9];
      std::snprintf(before, sizeof before, "%08x", k.before);
      std::snprintf(after, sizeof after, "%08x", k.after[h]);
      const std::string r408 = reg(bus, 13, 7, 0x408);
      // The whole list for the register is compared, so the write is expected even where the value
      // stays the same, and a second write would fail.
      EXPECT_EQ(at(r, r408), (Lines{"rd32 " + r408 + " = " + before, "wr32 " + r408 + " := " + after}));
    }
  }
}

// Bit 30 of 0x448 is set on both hubs, hub 0 first. With one hub the step must not access any
// register at all.
TEST(Allocations, HubPairBitWithBothHubs) {
  for (bool two : {false, true}) {
    fixture::Platform p;
    hubs::define_functions(p);
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      if (two)
        hubs::two_hubs(c);
      else
        hubs::one_hub(c);
      set_hub_pair_bit(c);
    });
    const Lines both = {"rd32 00:0d.7+448 = 00000000", "wr32 00:0d.7+448 := 40000000", "rd32 80:0d.7+448 = 00000000",
                        "wr32 80:0d.7+448 := 40000000"};
    EXPECT_EQ(hubs::accesses(r), two ? both : Lines());
  }
}

// The link code stands for a value, from which P, Q and a further 3 are taken; the result is
// capped at 15. For 0x00015080 with code 1, P is 8 and Q is 5, so 24 - 8 - 5 - 3 = 8. With two
// live links the smaller result counts, and with none the value is 15.
TEST(Allocations, MinLinkOneHub) {
  struct Case {
    const char* name;
    bool active[2];
    uint8_t code[2];  // allocation code in each link allocation register
    uint32_t b8;      // F bit 16, P bits 4..7, Q bits 12..15
    unsigned want;
  };
  const Case cases[] = {
      {"24 less P and Q", {true, false}, {1, 0}, 0x00015080, 8},
      {"32 less P and Q", {true, false}, {2, 0}, 0x000140F0, 10},
      {"code 6 is 4", {true, false}, {6, 0}, 0, 1},
      {"code 7 is 8", {true, false}, {7, 0}, 0, 5},
      {"code 0 is 16", {true, false}, {0, 0}, 0, 13},
      {"code 5 is 16", {true, false}, {5, 0}, 0, 13},
      {"32 caps at 15", {true, false}, {2, 0}, 0, 15},
      {"14 stands", {true, false}, {1, 0}, 0x00013040, 14},  // 24 - 4 - 3 - 3
      {"15 stands", {true, false}, {1, 0}, 0x00013030, 15},
      {"16 caps at 15", {true, false}, {1, 0}, 0x00013020, 15},
      {"smaller of two links", {true, true}, {1, 6}, 0, 1},
      {"no live link", {false, false}, {6, 6}, 0, 15},
      {"below zero wraps, then caps", {true, false}, {7, 0}, 0x00014040, 15},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    hubs::define_functions(p);
    // The pattern shows that only the low four bits of 0x60 are replaced.
    p.reg(0, 16, 1, 0xB8, k.b8).reg(0, 22, 0, 0x60, 0xA5A5A5A5);
    // Ones above the low three bits show that just those three are taken as the code. An inactive
    // link gets its code too: in the case without live links, code 6 would give 1 if it were read.
    for (unsigned i = 0; i < 2; ++i) p.reg(0, 16, 1, 0xB0 + 4 * i, 0xFFFFFFF8u | k.code[i]);
    p.run_phase([&](LinkContext* c) {
      hubs::one_hub(c);
      for (unsigned i = 0; i < 2; ++i) c->hubs[0].links[i].active = k.active[i];
      program_min_link_value(c);
    });
    EXPECT_EQ(p.read32(0, 22, 0, 0x60), 0xA5A5A5A0u | k.want);
  }
}

// There is no cap at 15 here, unlike with one hub: 19 - 2 is 17 (0x11), whose low four bits are 1.
// From 1 the subtraction wraps to 0xFF, which leaves 15.
TEST(Allocations, MinLinkBothHubs) {
  // The pair byte less 2, in eight bits, of which the low four are written.
  const struct {
    uint8_t pair;
    unsigned want;
  } cases[] = {{11, 9}, {19, 1}, {126, 12}, {1, 15}};
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.pair));
    fixture::Platform p;
    hubs::define_functions(p);
    // The low four bits of 0x60 start as ones, so a value merely ORed in would show up as 15.
    for (unsigned bus : hubs::kHubBus) p.reg(bus, 13, 7, 0x408, uint32_t(k.pair) << 24).reg(bus, 22, 0, 0x60, 0xF);
    const sim::CallResult r = p.run_phase([](LinkContext* c) {
      hubs::two_hubs(c);
      program_min_link_value(c);
    });
    for (unsigned bus : hubs::kHubBus) EXPECT_EQ(p.read32(bus, 22, 0, 0x60), k.want) << bus;
    // The links toward the other hub are left out; the socket links are read.
    EXPECT_TRUE(at(r, reg(0, 16, 1, 0xB4)).empty());
    EXPECT_EQ(at(r, reg(0, 16, 1, 0xB0)).size(), 1u);
  }
}

// The whole phase keeps the order of the steps: the allocation codes that
// min-link reads back and the pair byte it starts from are the ones just
// written.
TEST(Allocations, StepsInOrderThroughThePhase) {
  struct Case {
    const char* name;
    bool two;
    uint16_t family;
    uint8_t single;
    uint32_t pair_byte, min_link;
  };
  // The results tell a wrong order apart. In the last case min-link is 24 - 3 - 4 - 3 = 14, but a
  // link register still clear would read as code 0, count as 16 and give 6. In the first, a pair
  // byte still zero would give 0xFE and so 14 in place of 9.
  const Case cases[] = {
      {"two hubs, socket links of 24", true, kOther, 0, 11, 9},
      {"two hubs, socket links of 40", true, kPaired, 1, 19, 1},
      // 40 on both links: code 2 read back as 32, less P, Q and 3, capped.
      {"one hub, socket links of 40", false, kPaired, 1, 0, 15},
      // 24 on both links: code 1 read back as 24, F set with P 3 and Q 4.
      {"one hub, socket links of 24", false, kOther, 0, 0, 14},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    hubs::define_functions(p);
    // F is set, P is 3 and Q is 4; with two hubs min-link comes from the pair byte and these do
    // not enter into it.
    p.reg(0, 16, 1, 0xB8, 0x00014030);
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      if (k.two)
        hubs::two_hubs(c);
      else
        hubs::one_hub(c);
      // The family has to be in place before the phase runs, because the phase itself chooses the
      // allocations from it.
      c->sockets[0].device_id = k.family;
      c->single_socket_mode = k.single;
      program_hub_fabric(c);
    });
    EXPECT_EQ(p.read32(0, 13, 7, 0x408) >> 24, k.pair_byte);
    EXPECT_EQ(p.read32(0, 22, 0, 0x60) & 0xF, k.min_link);
    // Trace names give the device in hex, so device 22 appears as 16. One write in the whole phase
    // means that min-link is not set early and corrected later.
    EXPECT_EQ(fixture::grep(r, "wr32 00:16.0+060").size(), 1u);
  }
}

}  // namespace
