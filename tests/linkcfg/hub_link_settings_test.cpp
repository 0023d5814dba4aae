// The post-reset driver and the I/O hub link settings around the feature
// negotiation: link parameters, 0xFE4, the hub 1 link toward hub 0 and the
// settings by revision.
#include <gtest/gtest.h>

#include "context/outcome.h"
#include "core/codes.h"
#include "linkcfg/linkcfg.h"
#include "tests/linkcfg/contexts.h"

using namespace linkinit;
using fixture::at;
using topo::accesses;
using topo::writes;

namespace {

// Hubs whose links are all active; with two hubs their links 1 join them.
void active_hubs(LinkContext* c, unsigned hubs, uint8_t revision = 0x13) {
  // The active flag is set by hand and a single hub gets no connect() call, so these links count
  // as active without a far end being wired. That is enough for steps that only look at a hub's
  // own links.
  for (unsigned h = 0; h < hubs; ++h)
    for (LinkRecord& l : topology::add_hub(c, h, {.revision = revision})->links) l.active = 1;
  if (hubs == 2) topology::connect(&c->hubs[0].links[1], &c->hubs[1].links[1], {.mark = true});
}

// Entry i is the register of link i % 2 on hub i / 2, the same order in which the test seeds them.
// Entry 3, for example, is device 17 (0x11) on bus 0x80. A one-hub case uses the first two
// entries.
const char* const kParamRegs[] = {"00:10.0+0f8", "00:11.0+0f8", "80:10.0+0f8", "80:11.0+0f8"};

struct ParamCase {
  const char* name;
  uint8_t topology_mode;
  unsigned hubs;
  uint32_t before;
  uint32_t wanted;  // written into every link when any differs
  // Follows the value chosen and not the number of links: the three-entry list serves both one hub
  // (two registers written) and two hubs (four registers written).
  std::vector<uint32_t> status;
};

TEST(HubLinkParams, ExpectedValuesAndProgrammingPaths) {
  const std::vector<uint32_t> single = {0x000002, 0x000102, 0x000102, 0x000102};
  const std::vector<uint32_t> defaults = {0x000001, 0x000002, 0x000202};
  // One hub in mode 1 or 2 wants 0x11134141; modes 0 and 3, and mode 1 with two hubs, want
  // 0x11111164. Three cases start from the value the other choice would want, so a wrong choice
  // would compare equal, write nothing and fail the case.
  const ParamCase cases[] = {
      {.name = "one hub, mode 1", .topology_mode = 1, .hubs = 1, .before = 0, .wanted = 0x11134141, .status = single},
      {.name = "one hub, mode 2",
       .topology_mode = 2,
       .hubs = 1,
       .before = 0x11111164,
       .wanted = 0x11134141,
       .status = single},
      {.name = "one hub, mode 0",
       .topology_mode = 0,
       .hubs = 1,
       .before = 0x11134141,
       .wanted = 0x11111164,
       .status = defaults},
      {.name = "one hub, mode 3", .topology_mode = 3, .hubs = 1, .before = 0, .wanted = 0x11111164, .status = defaults},
      {.name = "two hubs, mode 1",
       .topology_mode = 1,
       .hubs = 2,
       .before = 0x11134141,
       .wanted = 0x11111164,
       .status = defaults},
  };
  for (const ParamCase& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    p.host().topology_mode = k.topology_mode;
    for (unsigned i = 0; i < 2 * k.hubs; ++i) p.reg(topo::kHubBus[i / 2], 16 + i % 2, 0, 0xF8, k.before);
    // Starts as the answer the test rejects, so a run that never reaches the comparison fails too.
    bool matched = true;
    auto r = p.run_phase([&](LinkContext* c) {
      active_hubs(c, k.hubs);
      matched = hub_link_params_match(c);
      if (!matched) program_hub_link_params(c);
    });
    EXPECT_FALSE(matched) << k.name;
    std::vector<std::string> want;
    for (unsigned i = 0; i < 2 * k.hubs; ++i) {
      char line[64];
      snprintf(line, sizeof line, "wr32 %s := %08x", kParamRegs[i], k.wanted);
      want.push_back(line);
    }
    EXPECT_EQ(writes(r), want) << k.name;
    EXPECT_EQ(topo::status_writes(r), k.status) << k.name;
  }
}

// Bits 7, 11, 15, 19, 23, 27 and 31 are not compared, and every link is
// read even after a first mismatch.
TEST(HubLinkParams, ComparisonIgnoresTheGapsAndReadsEveryLink) {
  for (uint8_t mode : {0, 1}) {
    fixture::Platform p;
    topo::define_functions(p);
    p.host().topology_mode = mode;
    const uint32_t wanted = mode ? 0x11134141 : 0x11111164;
    // 0x88888880 sets exactly the ignored bits. In mode 0 link 0 then holds 0x999999E4 and must
    // still match 0x11111164, while link 1 holds the plain value.
    p.reg(0, 16, 0, 0xF8, wanted | 0x88888880).reg(0, 17, 0, 0xF8, wanted);
    bool matched = false;
    auto r = p.run_phase([&](LinkContext* c) {
      active_hubs(c, 1);
      matched = hub_link_params_match(c);
    });
    EXPECT_TRUE(matched) << int(mode);

    // Flips bit 12, which is compared: in mode 0 link 0 becomes 0x11110164. Link 1 still holds the
    // wanted value, so the mismatch comes from link 0 alone. The two accesses expected below are
    // then one read per link, with link 1 read after the result is already settled and nothing
    // written by the comparison.
    p.reg(0, 16, 0, 0xF8, wanted ^ 0x00001000);
    r = p.run_phase([&](LinkContext* c) {
      active_hubs(c, 1);
      matched = hub_link_params_match(c);
    });
    EXPECT_FALSE(matched) << int(mode);
    EXPECT_EQ(accesses(r).size(), 2u) << int(mode);
  }
}

struct Fe4Case {
  const char* name;
  uint8_t revision, select;
  uint32_t before;
  std::vector<std::string> lines;  // on block A 0xFE4 and 0xF9C
  // Tells whether 0xFE4 itself was altered. The write to 0xF9C does not count: the case with bit
  // 23 already clear writes 0xF9C and still expects false.
  bool changed;
};

TEST(HubFe4, FollowsTheSelectOption) {
  // With select on, bit 23 goes and the rest stays (0x00800001 becomes 0x00000001), then bit 18 is
  // set in 0xF9C whether or not 0xFE4 needed a write. With select off, bit 23 is set if missing
  // and 0xF9C is not touched. Revision 0x12 makes no access, not even a read.
  const Fe4Case cases[] = {
      {"select clears bit 23",
       0x13,
       1,
       0x00800001,
       {"rd32 00:0d.0+fe4 = 00800001", "wr32 00:0d.0+fe4 := 00000001", "rd32 00:0d.0+f9c = 00000000",
        "wr32 00:0d.0+f9c := 00040000"},
       true},
      {"already clear: 0xF9C still written",
       0x13,
       1,
       0x00000001,
       {"rd32 00:0d.0+fe4 = 00000001", "rd32 00:0d.0+f9c = 00000000", "wr32 00:0d.0+f9c := 00040000"},
       false},
      {"no select sets bit 23", 0x14, 0, 0, {"rd32 00:0d.0+fe4 = 00000000", "wr32 00:0d.0+fe4 := 00800000"}, true},
      {"already set", 0x13, 0, 0x00800000, {"rd32 00:0d.0+fe4 = 00800000"}, false},
      {"revision 0x12 untouched", 0x12, 1, 0x00800000, {}, false},
  };
  for (const Fe4Case& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    p.host().hub_fe4_select = k.select;
    p.reg(0, 13, 0, 0xFE4, k.before);
    // Preset to the wrong answer for this case, so the check below holds only if the call really
    // returned its result.
    bool changed = !k.changed;
    auto r = p.run_phase([&](LinkContext* c) {
      topology::add_hub(c, 0, {.revision = k.revision})->links[0].active = 1;
      changed = update_hub_fe4(c);
    });
    EXPECT_EQ(accesses(r), k.lines) << k.name;
    EXPECT_EQ(changed, k.changed) << k.name;
  }
}

enum Wiring { kLink0ToSocketLink1ToHub0, kLink0ToHub0, kNeitherToHub0, kInactiveLink1ToHub0, kLink0ToSocketOnBus0 };

struct PeerLinkCase {
  const char* name;
  Wiring wiring;
  const char* reg;  // nullptr: the fatal halt
};

// The chosen link is the one whose peer record has bus 0, whatever owns it.
TEST(Hub1PeerLink, BitOnTheLinkTowardBus0OrFatal) {
  const PeerLinkCase cases[] = {
      {"link 1 toward hub 0", kLink0ToSocketLink1ToHub0, "80:0d.1+ffc"},
      {"link 0 toward hub 0", kLink0ToHub0, "80:0d.0+ffc"},
      {"active is not consulted", kInactiveLink1ToHub0, "80:0d.1+ffc"},
      {"a socket link on bus 0", kLink0ToSocketOnBus0, "80:0d.0+ffc"},
      {"neither toward bus 0", kNeitherToHub0, nullptr},
  };
  for (const PeerLinkCase& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    // Both links start with bit 4 set, so the expected 0x01000010 shows bit 24 added and the old
    // bit kept. The same seed on both links means that only the register address tells which link
    // was chosen.
    p.reg(0x80, 13, 0, 0xFFC, 0x00000010).reg(0x80, 13, 1, 0xFFC, 0x00000010);
    auto r = p.run_phase([&](LinkContext* c) {
      AgentRecord* s0 = topology::add_socket(c, 0);
      AgentRecord* h0 = topology::add_hub(c, 0);
      AgentRecord* h1 = topology::add_hub(c, 1);
      switch (k.wiring) {
        case kLink0ToSocketLink1ToHub0:
          topology::connect(&h1->links[0], &s0->links[1], {.mark = true});
          topology::connect(&h1->links[1], &h0->links[1], {.mark = true});
          break;
        case kLink0ToHub0:
          topology::connect(&h1->links[0], &h0->links[1], {.mark = true});
          break;
        case kInactiveLink1ToHub0:
          topology::connect(&h1->links[1], &h0->links[1], {.mark = true});
          // Has to come after connect(), which works on this link record as well; the flag must be
          // 0 when the step runs.
          h1->links[1].active = 0;
          break;
        case kLink0ToSocketOnBus0:
          // The link record's bus changes along with the socket's, because the choice looks at the
          // peer link record. Hub 1's link 0 is then taken although it leads to a socket.
          s0->bus = s0->links[1].bus = 0;
          topology::connect(&h1->links[0], &s0->links[1], {.mark = true});
          break;
        case kNeitherToHub0:
          topology::connect(&h1->links[0], &s0->links[1], {.mark = true});
          break;
      }
      set_hub1_peer_link_bit(c);
    });
    if (k.reg) {
      EXPECT_EQ(accesses(r), (std::vector<std::string>{std::string("rd32 ") + k.reg + " = 00000010",
                                                       std::string("wr32 ") + k.reg + " := 01000010"}))
          << k.name;
      EXPECT_EQ(r.stop, sim::Stop::kRet) << k.name;
    } else {
      EXPECT_EQ(r.stop, sim::Stop::kSpin) << k.name;
      // The halt leaves its code in two places: the top byte of the value written to offset 0xA0
      // is the byte sent to the port, 0xE3 in both. The run ends spinning and does not return.
      EXPECT_EQ(fixture::grep(r, "wr32 00:14.1+0a0"), std::vector<std::string>{"wr32 00:14.1+0a0 := e3040000"});
      EXPECT_EQ(fixture::port_bytes(r), std::vector<uint8_t>{0xE3});
    }
  }
}

TEST(Hub1PeerLink, NothingWithoutHub1) {
  fixture::Platform p;
  topo::define_functions(p);
  auto r = p.run_phase([](LinkContext* c) {
    active_hubs(c, 1);
    set_hub1_peer_link_bit(c);
  });
  // A missing hub 1 is a normal return with no register touched, unlike a hub 1 with no link
  // toward bus 0, which halts.
  EXPECT_TRUE(accesses(r).empty());
  EXPECT_EQ(r.stop, sim::Stop::kRet);
}

TEST(Rev16Settings, FixedValuesOnRevision10WithTheOption) {
  fixture::Platform p;
  topo::define_functions(p);
  p.host().agent_options[kHub0].rev16_settings = 1;
  // All ones make the cleared bits visible: 0xFFFFC1FF in the trace means bits 9 to 13 went to 0.
  // Bits that the step sets cannot be told apart from this start, so the next test also begins
  // from 0.
  p.reg(0, 13, 1, 0xD58, 0xFFFFFFFF);
  auto r = p.run_phase([](LinkContext* c) {
    topology::add_hub(c, 0, {.revision = 0x10})->links[1].active = 1;
    apply_rev16_settings(c);
  });
  // Order and access width are part of the check. Offset 0x84 of device 17 is written twice, 0x0C
  // first and 0x04 last, so comparing final register values would miss the first write. Apart from
  // 0xD58, the registers are written without being read, so their earlier contents are not kept.
  EXPECT_EQ(accesses(r),
            (std::vector<std::string>{
                "wr32 00:0d.1+be4 := 0000000c", "wr32 00:0d.1+be0 := 001c0000", "wr32 00:0d.1+f00 := 00000000",
                "wr32 00:0d.3+280 := 00000000", "wr32 00:0d.0+280 := 00000000", "wr32 00:0e.0+280 := 00000000",
                "wr32 00:0d.7+1d4 := 00000003", "wr32 00:0d.7+110 := 00008000", "wr32 00:0d.7+118 := 00008000",
                "wr32 00:0d.7+194 := 00800000", "wr32 00:0d.7+19c := 00800000", "wr32 00:0d.7+134 := 0000002f",
                "wr32 00:0d.7+130 := 0000002f", "wr32 00:0d.7+128 := 00003233", "wr32 00:0d.7+140 := 0000007f",
                "wr32 00:0d.7+144 := 00000077", "rd32 00:0d.1+d58 = ffffffff",  "wr32 00:0d.1+d58 := ffffc1ff",
                "wr8 00:11.0+084 := 0c",        "wr16 00:11.0+082 := 0080",     "wr8 00:11.0+081 := 0f",
                "wr16 00:11.0+08e := 802f",     "wr8 00:11.0+085 := 20",        "wr8 00:11.0+084 := 04",
            }));
}

TEST(Rev16Settings, Link0ValuesAndTheGates) {
  struct Case {
    uint8_t revision, option;
    bool applies;
    uint32_t d58;  // before; from clear, the bits 14 and 15 the write sets show
    const char* d58_written;
  };
  // The first two cases differ only in the start value. From all ones, bits 8 to 13 are seen to
  // clear; from 0, bits 14 and 15 are seen to be set. The last two each fail one gate, the
  // revision or the option, and must leave the registers alone.
  for (const Case& k : {Case{0x10, 1, true, 0xFFFFFFFF, "wr32 00:0d.0+d58 := ffffc0ff"},
                        Case{0x10, 1, true, 0, "wr32 00:0d.0+d58 := 0000c000"}, Case{0x11, 1, false, 0xFFFFFFFF, ""},
                        Case{0x10, 0, false, 0xFFFFFFFF, ""}}) {
    fixture::Platform p;
    topo::define_functions(p);
    p.host().agent_options[kHub0].rev16_settings = k.option;
    p.reg(0, 13, 0, 0xD58, k.d58);
    auto r = p.run_phase([&](LinkContext* c) {
      topology::add_hub(c, 0, {.revision = k.revision})->links[0].active = 1;
      apply_rev16_settings(c);
    });
    if (!k.applies) {
      EXPECT_TRUE(accesses(r).empty()) << int(k.revision) << " " << int(k.option);
      continue;
    }
    // Link 0 has its own value here; the same offset on link 1 gets 0x001C0000 in the test above.
    EXPECT_EQ(at(r, "00:0d.0+be0"), std::vector<std::string>{"wr32 00:0d.0+be0 := 00000018"});
    char read[40];
    std::snprintf(read, sizeof read, "rd32 00:0d.0+d58 = %08x", k.d58);
    EXPECT_EQ(at(r, "00:0d.0+d58"), (std::vector<std::string>{read, k.d58_written}));
  }
}

// A hub of revision 0x13 with its link 0 active and no peer, registers as
// the phase wants them: the order of every step, and nothing recorded.
TEST(AfterReset, StepsInOrder) {
  fixture::Platform p;
  topo::define_functions(p);
  // The first two values are already what the phase wants, with bit 23 of 0xFE4 set because select
  // is off. Those steps therefore show as a single read each in the trace, and no outcome is
  // recorded for them.
  p.reg(0, 16, 0, 0xF8, 0x11111164).reg(0, 13, 0, 0xFE4, 0x00800000).reg(0, 13, 0, 0xD54, 0x1F8);
  p.reg(0, 16, 0, 0x84, 0x04);
  auto r = p.run_phase([](LinkContext* c) {
    topology::add_hub(c, 0, {.revision = 0x13})->links[0].active = 1;
    configure_after_reset(c);
  });
  // 0xF8C is updated twice, and the second read returns what the first wrote: bits 19 and 21 come
  // first, giving 0x00280000, and bit 14 is added as the last access, giving 0x00284000. Moving a
  // step between these two changes the trace even if the final register values stay the same.
  EXPECT_EQ(accesses(r), (std::vector<std::string>{
                             "rd32 00:10.0+0f8 = 11111164",
                             "rd32 00:0d.0+fe4 = 00800000",
                             "rd32 00:0d.0+f8c = 00000000",
                             "wr32 00:0d.0+f8c := 00280000",
                             "rd32 00:0d.0+d54 = 000001f8",
                             "wr8 00:10.0+080 := 07",
                             "rd8 00:10.0+081 = 00",
                             "wr8 00:10.0+081 := 02",
                             "wr16 00:10.0+082 := 0200",
                             "wr8 00:10.0+085 := 20",
                             "rd8 00:10.0+084 = 04",
                             "wr8 00:10.0+084 := 00",
                             "wr32 00:0d.0+b34 := a4000660",
                             "wr32 00:0d.0+b40 := 00000008",
                             "wr32 00:0d.0+b30 := 0555438c",
                             "rd32 00:0d.0+f8c = 00280000",
                             "wr32 00:0d.0+f8c := 00284000",
                         }));
  // Byte 2 counts the driver's stages, 1 to 3, and byte 1 runs from 0 to 5 within stage 2. A step
  // added to or removed from that stage shifts this list.
  EXPECT_EQ(topo::status_writes(r),
            (std::vector<uint32_t>{0x010000, 0x020000, 0x020100, 0x020200, 0x020300, 0x020400, 0x020500, 0x030000}));
  EXPECT_EQ(fixture::block_of(r).result_flags, 0u);
  EXPECT_EQ(fixture::block_of(r).reset_kind, 0u);
}

struct OutcomeCase {
  const char* name;
  uint32_t f8, fe4, ctl;
  uint32_t flags;
};

// Kind 4 for the link parameters, 6 for 0xFE4, 5 for the negotiation; only
// kinds 4 and 5 make a reset pending.
TEST(AfterReset, OutcomesOfTheChangingSteps) {
  // Bits 1 and 2 (0x006) come with every outcome, and each kind adds its own bit: 0x020 for the
  // link parameters, 0x200 for 0xFE4 and 0x040 for the negotiation. Outcomes accumulate by OR, so
  // all three give 0x020 + 0x200 + 0x040 + 0x006 = 0x266.
  const OutcomeCase cases[] = {
      {"nothing to change", 0x11111164, 0x00800000, 0, 0},
      {"link parameters", 0, 0x00800000, 0, 0x026},
      {"register 0xFE4", 0x11111164, 0, 0, 0x206},
      {"features", 0x11111164, 0x00800000, 0x00300000, 0x046},
      {"all three", 0, 0, 0x00300000, 0x266},
  };
  for (const OutcomeCase& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    p.reg(0, 16, 0, 0xF8, k.f8).reg(0, 13, 0, 0xFE4, k.fe4).reg(0, 16, 0, 0xC4, k.ctl);
    auto r = p.run_phase([](LinkContext* c) {
      // Feature 2 is not wanted on the socket's link to the hub.
      topology::connect(&topology::add_socket(c, 0, {.node_id = 1, .local = true})->links[1],
                        &topology::add_hub(c, 0, {.revision = 0x13})->links[0], {.mark = true});
      configure_after_reset(c);
    });
    const HostBlock& h = fixture::block_of(r);
    EXPECT_EQ(h.result_flags, k.flags) << k.name;
    EXPECT_EQ(h.reset_kind, k.flags ? 1u : 0u) << k.name;
    // 0x60 covers the bits of kinds 4 and 5. A change to 0xFE4 alone (0x206) sets reset_kind to 1
    // like the others but leaves no reset pending.
    EXPECT_EQ(reset_pending(&h), (k.flags & 0x60) != 0) << k.name;
  }
}

}  // namespace
