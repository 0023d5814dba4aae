// Link feature negotiation between the two ends of a link, the hub link
// register 0xD54 and the hub link group registers.
#include <gtest/gtest.h>

#include "linkcfg/linkcfg.h"
#include "tests/linkcfg/contexts.h"

using namespace linkinit;
using fixture::at;
using topo::accesses;

namespace {

// Capability bits 12 and 14, looked for at both ends before a feature is turned on.
constexpr uint32_t kCapF1 = 0x1000, kCapF2 = 0x4000;
// Control bits 18, 20 and 21. When feature 2 comes on, both ends get kF2 but only one end gets
// kF2Lead.
constexpr uint32_t kF1 = 0x040000, kF2 = 0x100000, kF2Lead = 0x200000;

LinkOptions& socket_link_options(fixture::Platform& p, unsigned socket, unsigned link) {
  return p.host().agent_options[socket].link_options[link];
}

// Two sockets joined by their links 0, no hub: only the socket passes act.
struct SocketPair {
  // The arrays are indexed by socket, and socket 0's link is visited first.
  uint8_t want[2];
  uint32_t cap[2];
  uint32_t ctl[2];
  // Feature 2 needs one end to lead. Here that is socket 0 when it is the local one, or socket 1
  // when its link is marked; with neither, feature 2 is left off.
  bool local0 = true;
  uint8_t marked1 = 0;
};

struct PairResult {
  sim::CallResult run;
  bool changed = false;
  uint32_t ctl[2];
};

PairResult negotiate_pair(const SocketPair& k, bool feature2) {
  fixture::Platform p;
  topo::define_functions(p);
  for (unsigned s = 0; s < 2; ++s) {
    LinkOptions& o = socket_link_options(p, s, 0);
    (feature2 ? o.feature2_enable : o.feature1_enable) = k.want[s];
    p.reg(topo::kSocketBus[s], 2, 1, 0x68, k.cap[s]);
    p.reg(topo::kSocketBus[s], 2, 0, 0x48, k.ctl[s]);
  }
  PairResult out;
  bool changed = false;
  out.run = p.run_phase([&](LinkContext* c) {
    AgentRecord* s0 = topology::add_socket(c, 0, {.node_id = 1, .local = k.local0});
    AgentRecord* s1 = topology::add_socket(c, 1, {.node_id = 2, .local = false});
    topology::connect(&s0->links[0], &s1->links[0], {.mark = true});
    s1->links[0].marked = k.marked1;
    changed = negotiate_link_features(c);
  });
  out.changed = changed;
  for (unsigned s = 0; s < 2; ++s) out.ctl[s] = p.read32(topo::kSocketBus[s], 2, 0, 0x48);
  return out;
}

struct PairCase {
  const char* name;
  SocketPair pair;
  uint32_t ctl[2];
  bool changed;
};

// `changed` reports register writes, not the state reached: a pair that is already on returns
// false. Bit 21 is cleared together with bit 20, but where bit 20 is already off nothing is
// written and a lone bit 21 stays. The row with 0x2000 checks that the bits next to bit 14 do not
// pass for the capability.
TEST(Negotiation, Feature2OnSocketLinks) {
  const PairCase cases[] = {
      {"the local end leads", {{1, 1}, {kCapF2, kCapF2}, {0, 0}}, {kF2 | kF2Lead, kF2}, true},
      {"already on", {{1, 1}, {kCapF2, kCapF2}, {kF2 | kF2Lead, kF2}}, {kF2 | kF2Lead, kF2}, false},
      {"neither end local nor marked", {{1, 1}, {kCapF2, kCapF2}, {0, 0}, false, 0}, {0, 0}, false},
      {"the marked end leads", {{1, 1}, {kCapF2, kCapF2}, {0, 0}, false, 1}, {kF2, kF2 | kF2Lead}, true},
      {"one end capable", {{1, 1}, {kCapF2, kCapF1 | 0x2000}, {0, 0}}, {0, 0}, false},
      {"unwanted here turns both off", {{0, 1}, {kCapF2, kCapF2}, {kF2 | kF2Lead, kF2}}, {0, 0}, true},
      {"bit 21 alone is left", {{0, 1}, {0, 0}, {kF2Lead, kF2Lead}}, {kF2Lead, kF2Lead}, false},
      {"a disable on the peer end only", {{1, 0}, {kCapF2, kCapF2}, {kF2, 0}}, {0, 0}, true},
  };
  for (const PairCase& k : cases) {
    const PairResult r = negotiate_pair(k.pair, true);
    EXPECT_EQ(r.ctl[0], k.ctl[0]) << k.name;
    EXPECT_EQ(r.ctl[1], k.ctl[1]) << k.name;
    EXPECT_EQ(r.changed, k.changed) << k.name;
  }
}

// Feature 1 has no leading end, so with neither end local nor marked it still comes on, with the
// same bit 18 at both ends. When only the peer does not want it, the peer's own visit clears both
// ends.
TEST(Negotiation, Feature1OnSocketLinksIgnoresLocalAndMarked) {
  const PairCase cases[] = {
      {"both on", {{1, 1}, {kCapF1, kCapF1}, {0, 0}, false, 0}, {kF1, kF1}, true},
      {"already on", {{1, 1}, {kCapF1, kCapF1}, {kF1, kF1}, false, 0}, {kF1, kF1}, false},
      {"one end capable", {{1, 1}, {kCapF1, kCapF2}, {0, 0}}, {0, 0}, false},
      {"unwanted on the peer: its visit turns both off", {{1, 0}, {kCapF1, kCapF1}, {kF1, kF1}}, {0, 0}, true},
  };
  for (const PairCase& k : cases) {
    const PairResult r = negotiate_pair(k.pair, false);
    EXPECT_EQ(r.ctl[0], k.ctl[0]) << k.name;
    EXPECT_EQ(r.ctl[1], k.ctl[1]) << k.name;
    EXPECT_EQ(r.changed, k.changed) << k.name;
  }
}

// Capabilities are read on this end, then the peer; the control register
// likewise. The non-local visit of pass 1 touches nothing; pass 2 with the
// feature unwanted only reads.
TEST(Negotiation, SocketPassesInOrder) {
  const PairResult r = negotiate_pair({{1, 1}, {kCapF2, kCapF2}, {0, 0}}, true);
  // The six accesses up to the second write belong to feature 2, where 0x00300000 is bit 20 plus
  // the leading bit 21. The four reads after them are feature 1: each end visits, reading its own
  // register and then the peer's, and finds bit 18 already clear.
  EXPECT_EQ(accesses(r.run), (std::vector<std::string>{
                                 "rd32 ff:02.1+068 = 00004000",
                                 "rd32 fe:02.1+068 = 00004000",
                                 "rd32 ff:02.0+048 = 00000000",
                                 "wr32 ff:02.0+048 := 00300000",
                                 "rd32 fe:02.0+048 = 00000000",
                                 "wr32 fe:02.0+048 := 00100000",
                                 "rd32 ff:02.0+048 = 00300000",
                                 "rd32 fe:02.0+048 = 00100000",
                                 "rd32 fe:02.0+048 = 00100000",
                                 "rd32 ff:02.0+048 = 00300000",
                             }));
  // All five pass marks appear although no hub is present, so a pass with nothing to do still
  // reports its progress.
  EXPECT_EQ(topo::status_writes(r.run), (std::vector<uint32_t>{0x0100, 0x0200, 0x0300, 0x0400, 0x0500}));
}

// A socket link can be active with no far end known: a wanted feature is
// left alone, an unwanted one goes off at this end only, with bit 21.
TEST(Negotiation, UnpairedSocketLinkOnlyTurnsItsOwnEndOff) {
  struct Case {
    const char* name;
    uint8_t want1, want2;
    uint32_t ctl;
    std::vector<std::string> lines;
    bool changed;
  };
  const Case cases[] = {
      {.name = "both wanted", .want1 = 1, .want2 = 1, .ctl = kF1 | kF2 | kF2Lead, .lines = {}, .changed = false},
      {.name = "feature 2 unwanted",
       .want1 = 1,
       .want2 = 0,
       .ctl = kF1 | kF2 | kF2Lead | 0x1,
       .lines = {"rd32 ff:02.0+048 = 00340001", "wr32 ff:02.0+048 := 00040001"},
       .changed = true},
      {.name = "feature 1 unwanted",
       .want1 = 0,
       .want2 = 1,
       .ctl = kF1 | kF2,
       .lines = {"rd32 ff:02.0+048 = 00140000", "wr32 ff:02.0+048 := 00100000"},
       .changed = true},
      {.name = "unwanted and already off",
       .want1 = 0,
       .want2 = 0,
       .ctl = kF2Lead,
       .lines = {"rd32 ff:02.0+048 = 00200000", "rd32 ff:02.0+048 = 00200000"},
       .changed = false},
  };
  for (const Case& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    LinkOptions& o = socket_link_options(p, 0, 0);
    o.feature1_enable = k.want1;
    o.feature2_enable = k.want2;
    p.reg(0xFF, 2, 1, 0x68, kCapF1 | kCapF2).reg(0xFF, 2, 0, 0x48, k.ctl);
    bool changed = !k.changed;
    auto r = p.run_phase([&](LinkContext* c) {
      topology::add_socket(c, 0, {.node_id = 1, .local = true})->links[0].active = 1;
      changed = negotiate_link_features(c);
    });
    EXPECT_EQ(r.stop, sim::Stop::kRet) << k.name;
    EXPECT_EQ(accesses(r), k.lines) << k.name;
    EXPECT_EQ(changed, k.changed) << k.name;
  }
}

struct ParamCase {
  const char* name;
  // `hi` goes to bits 10 and 11 and `lo` to bits 0 to 5, so 2 and 0x21 give 0x821. From 0xFFFFFFFF
  // the result is 0xFFFFFBE1, because bits 6 to 9 and everything above bit 11 are kept. Out of
  // range, 6 and 0x61 are cut to the same 2 and 0x21, while 7 and 0x40 become 3 and 0, or 0xC00.
  uint8_t hi, lo;
  uint32_t before;
  const char* write;  // nullptr: no write
};

// The options are cut to their field widths before the comparison, so
// out-of-range values that match the register do not rewrite it.
TEST(Negotiation, Feature1Parameters) {
  const ParamCase cases[] = {
      {"programmed", 2, 0x21, 0xFFFFFFFF, "wr32 ff:02.1+0d0 := fffffbe1"},
      {"as wanted", 2, 0x21, 0x00000821, nullptr},
      {"out of range, as wanted", 6, 0x61, 0xFFFFF821, nullptr},
      {"out of range, differing", 7, 0x40, 0x00000821, "wr32 ff:02.1+0d0 := 00000c00"},
  };
  for (const ParamCase& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    for (unsigned s = 0; s < 2; ++s) {
      socket_link_options(p, s, 0).feature1_enable = 1;
      p.reg(topo::kSocketBus[s], 2, 1, 0x68, kCapF1);
      p.reg(topo::kSocketBus[s], 2, 0, 0x48, kF1);
    }
    LinkOptions& o = socket_link_options(p, 0, 0);
    o.feature1_param_enable = 1;
    o.feature1_param_hi = k.hi;
    o.feature1_param_lo = k.lo;
    p.reg(0xFF, 2, 1, 0xD0, k.before);
    bool changed = false;
    auto r = p.run_phase([&](LinkContext* c) {
      AgentRecord* s0 = topology::add_socket(c, 0, {.node_id = 1, .local = true});
      AgentRecord* s1 = topology::add_socket(c, 1, {.node_id = 2});
      topology::connect(&s0->links[0], &s1->links[0], {.mark = true});
      changed = negotiate_link_features(c);
    });
    const auto writes = fixture::grep(r, "wr32 ff:02.1+0d0");
    EXPECT_EQ(writes, k.write ? std::vector<std::string>{k.write} : std::vector<std::string>{}) << k.name;
    EXPECT_EQ(changed, k.write != nullptr) << k.name;
    EXPECT_TRUE(fixture::grep(r, "rd32 fe:02.1+0d0").empty()) << k.name;  // the peer's parameters are off
  }
}

struct HubPairResult {
  sim::CallResult run;
  bool changed = false;
};

// Hub 0's link 1 and hub 1's link 1 joined; both hubs of revision 0x0F so
// that the group registers stay out of the way. Without hub0_active only
// hub 1 visits the link.
HubPairResult negotiate_hubs(uint8_t f1_0, uint8_t f1_1, uint8_t f2_0, uint8_t f2_1, uint32_t ctl,
                             bool hub0_active = true) {
  fixture::Platform p;
  topo::define_functions(p);
  for (unsigned h = 0; h < 2; ++h) {
    LinkOptions& o = p.host().agent_options[kHub0 + h].link_options[1];
    o.feature1_enable = h ? f1_1 : f1_0;
    o.feature2_enable = h ? f2_1 : f2_0;
    p.reg(topo::kHubBus[h], 13, 1, 0x828, kCapF1 | kCapF2);
    p.reg(topo::kHubBus[h], 17, 0, 0xC4, ctl);
    p.reg(topo::kHubBus[h], 13, 1, 0xD54, 0x1F8);  // as pass 5 wants it
  }
  HubPairResult out;
  bool changed = false;
  out.run = p.run_phase([&](LinkContext* c) {
    topology::connect(&topology::add_hub(c, 0, {.revision = 0x0F})->links[1],
                      &topology::add_hub(c, 1, {.revision = 0x0F})->links[1], {.mark = true});
    c->hubs[0].links[1].active = hub0_active;
    changed = negotiate_link_features(c);
  });
  out.changed = changed;
  return out;
}

// Bit 21 goes to the hub 0 end, whichever end visits.
TEST(Negotiation, Feature2BetweenHubsLeadsFromHub0) {
  const HubPairResult r = negotiate_hubs(0, 0, 1, 1, 0);
  EXPECT_EQ(topo::writes(r.run), (std::vector<std::string>{
                                     "wr32 00:11.0+0c4 := 00300000",
                                     "wr32 80:11.0+0c4 := 00100000",
                                 }));
  EXPECT_TRUE(r.changed);
  // Hub 1 visits alone and writes its own end first, so the order turns round while 0x00300000
  // still goes to hub 0.
  const HubPairResult from_hub1 = negotiate_hubs(0, 0, 1, 1, 0, false);
  EXPECT_EQ(topo::writes(from_hub1.run), (std::vector<std::string>{
                                             "wr32 80:11.0+0c4 := 00100000",
                                             "wr32 00:11.0+0c4 := 00300000",
                                         }));
}

// Between hubs feature 1 goes off on both ends from the first visit, even
// when only the peer does not want it.
TEST(Negotiation, Feature1BetweenHubsOffWhenEitherEndDoesNotWantIt) {
  // Hub 0 wants feature 1 and hub 1 does not. Hub 0's end is written first, which shows that its
  // visit looks at the peer's option too; between sockets the clearing waits for the visit of the
  // end that does not want it.
  const HubPairResult r = negotiate_hubs(1, 0, 0, 0, kF1);
  EXPECT_EQ(topo::writes(r.run), (std::vector<std::string>{
                                     "wr32 00:11.0+0c4 := 00000000",
                                     "wr32 80:11.0+0c4 := 00000000",
                                 }));
  EXPECT_TRUE(r.changed);
  const HubPairResult on = negotiate_hubs(1, 1, 0, 0, 0);
  EXPECT_EQ(topo::writes(on.run), (std::vector<std::string>{
                                      "wr32 00:11.0+0c4 := 00040000",
                                      "wr32 80:11.0+0c4 := 00040000",
                                  }));
}

// A socket-to-hub link is negotiated from the socket only: bit 21 on the
// socket end, the hub's control register at 0xC4, its capabilities at 0x828.
TEST(Negotiation, SocketToHubLinkFromTheSocketSide) {
  fixture::Platform p;
  topo::define_functions(p);
  socket_link_options(p, 0, 1).feature2_enable = 1;
  p.host().agent_options[kHub0].link_options[0].feature2_enable = 1;
  p.reg(0xFF, 2, 5, 0x68, kCapF2).reg(0, 13, 0, 0x828, kCapF2).reg(0, 13, 0, 0xD54, 0x1F8);
  auto r = p.run_phase([&](LinkContext* c) {
    AgentRecord* s0 = topology::add_socket(c, 0, {.node_id = 1, .local = false});  // not local: the mark lets it lead
    topology::connect(&s0->links[1], &topology::add_hub(c, 0, {.revision = 0x0F})->links[0], {.mark = true});
    negotiate_link_features(c);
  });
  EXPECT_EQ(topo::writes(r), (std::vector<std::string>{
                                 "wr32 ff:02.4+048 := 00300000",
                                 "wr32 00:10.0+0c4 := 00100000",
                             }));
  // Read by passes 1 and 2; the hub passes would read it twice more.
  EXPECT_EQ(fixture::grep(r, "rd32 00:10.0+0c4").size(), 2u);
}

// The hub end has no visit of its own in the socket passes: a socket that
// wants feature 1 toward a hub that does not leaves both ends as they are.
TEST(Negotiation, Feature1TowardAHubThatDoesNotWantIt) {
  fixture::Platform p;
  topo::define_functions(p);
  socket_link_options(p, 0, 1).feature1_enable = 1;
  p.reg(0xFF, 2, 5, 0x68, kCapF1).reg(0, 13, 0, 0x828, kCapF1).reg(0, 13, 0, 0xD54, 0x1F8);
  p.reg(0xFF, 2, 4, 0x48, kF1).reg(0, 16, 0, 0xC4, kF1);
  bool changed = true;
  auto r = p.run_phase([&](LinkContext* c) {
    topology::connect(&topology::add_socket(c, 0, {.node_id = 1, .local = true})->links[1],
                      &topology::add_hub(c, 0, {.revision = 0x0F})->links[0], {.mark = true});
    changed = negotiate_link_features(c);
  });
  EXPECT_TRUE(topo::writes(r).empty());
  EXPECT_FALSE(changed);
}

struct D54Case {
  const char* name;
  // `lower` goes to bits 3 to 5 and `upper` to bits 6 to 8: 5 and 2 give 0x28 | 0x80 = 0xA8.
  // Without the override both are 7, which is 0x1F8.
  uint8_t override_on, upper, lower;
  uint32_t block_a;
  const char* write;  // into block B; nullptr: none
};

TEST(Negotiation, HubRegisterD54ComparedInBlockAWrittenInBlockB) {
  const D54Case cases[] = {
      {"defaults as wanted", 0, 0, 0, 0xFFFF01F8, nullptr},
      {"defaults, bit 1 set", 0, 0, 0, 0x000001FA, "wr32 00:10.0+d54 := 000001fa"},
      {"defaults differ", 0, 0, 0, 0xFFFF0000, "wr32 00:10.0+d54 := 000001fa"},
      {"override as wanted", 1, 2, 5, 0x000000A8, nullptr},
      {"override above 7 always writes", 1, 9, 5, 0x00000068, "wr32 00:10.0+d54 := 0000006a"},
  };
  for (const D54Case& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    LinkOptions& o = p.host().agent_options[kHub0].link_options[0];
    o.d54_override = k.override_on;
    o.d54_upper = k.upper;
    o.d54_lower = k.lower;
    p.reg(0, 13, 0, 0xD54, k.block_a);
    auto r = p.run_phase([&](LinkContext* c) {
      topology::add_hub(c, 0, {.revision = 0x0F})->links[0].active = 1;
      negotiate_link_features(c);
    });
    EXPECT_EQ(fixture::grep(r, "rd32 00:0d.0+d54").size(), 1u) << k.name;
    EXPECT_EQ(topo::writes(r), k.write ? std::vector<std::string>{k.write} : std::vector<std::string>{}) << k.name;
  }
}

struct GroupCase {
  const char* name;
  uint8_t revision, bypass, mode;
  std::vector<std::string> lines;
};

TEST(Negotiation, HubLinkGroupRegisters) {
  const std::vector<std::string> mode1 = {
      "wr8 00:10.0+080 := 07",    "rd8 00:10.0+081 = a5",  "wr8 00:10.0+081 := af", "wr16 00:10.0+082 := 0080",
      "wr16 00:10.0+08e := 1000", "wr8 00:10.0+085 := 20", "rd8 00:10.0+084 = f0",  "wr8 00:10.0+084 := e4"};
  const std::vector<std::string> mode2 = {"wr8 00:10.0+080 := 07",    "rd8 00:10.0+081 = a5",  "wr8 00:10.0+081 := af",
                                          "wr16 00:10.0+082 := a000", "wr8 00:10.0+085 := 20", "rd8 00:10.0+084 = f0",
                                          "wr8 00:10.0+084 := e3"};
  const std::vector<std::string> other = {"wr8 00:10.0+080 := 07",    "rd8 00:10.0+081 = a5",  "wr8 00:10.0+081 := a2",
                                          "wr16 00:10.0+082 := 0200", "wr8 00:10.0+085 := 20", "rd8 00:10.0+084 = f0",
                                          "wr8 00:10.0+084 := e0"};
  const GroupCase cases[] = {
      {"profile 1", 0x10, 0, 1, mode1},
      {"profile 2", 0x13, 0, 2, mode2},
      {"any other profile", 0x10, 0, 7, other},
      {"the first other profile", 0x10, 0, 3, other},
      {"profile 0", 0x10, 0, 0, other},
      {"bypass", 0x10, 1, 1, {"rd8 00:10.0+084 = f0", "wr8 00:10.0+084 := f8"}},
      {"before revision 0x10", 0x0F, 0, 1, {}},
  };
  for (const GroupCase& k : cases) {
    fixture::Platform p;
    topo::define_functions(p);
    LinkOptions& o = p.host().agent_options[kHub0].link_options[0];
    o.group_bypass = k.bypass;
    o.group_mode = k.mode;
    p.reg(0, 16, 0, 0x80, 0x0000A500).reg(0, 16, 0, 0x84, 0x000000F0);
    auto r = p.run_phase([&](LinkContext* c) {
      topology::add_hub(c, 0, {.revision = k.revision})->links[0].active = 1;
      negotiate_link_features(c);
    });
    std::vector<std::string> group;
    for (const std::string& l : fixture::lines(r))
      if (l.find(" 00:10.0+08") != std::string::npos) group.push_back(l);
    EXPECT_EQ(group, k.lines) << k.name;
  }
}

// Revision 0x13 hubs get bits 19 and 21 of 0xF8C before the passes; other
// revisions do not.
TEST(Negotiation, PreparationOnRevision13Only) {
  for (uint8_t rev : {0x12, 0x13, 0x14}) {
    fixture::Platform p;
    topo::define_functions(p);
    p.reg(0, 13, 0, 0xF8C, 0x00000001);
    auto r = p.run_phase([&](LinkContext* c) {
      topology::add_hub(c, 0, {.revision = rev})->links[0].active = 1;
      negotiate_link_features(c);
    });
    const auto f8c = at(r, "00:0d.0+f8c");
    if (rev == 0x13)
      EXPECT_EQ(f8c, (std::vector<std::string>{"rd32 00:0d.0+f8c = 00000001", "wr32 00:0d.0+f8c := 00280001"}));
    else
      EXPECT_TRUE(f8c.empty()) << int(rev);
  }
}

}  // namespace
