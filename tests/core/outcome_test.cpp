// The outcome recorder and the three tests the entry sequence decides on.
#include <gtest/gtest.h>

#include <cstring>

#include "context/context.h"
#include "context/outcome.h"
#include "core/codes.h"
#include "tests/support/fixture.h"

using namespace linkinit;

namespace {

// A context whose agents and links are set by hand; trained link ends are
// spread over the present agents' active links.
struct Shape {
  bool sockets[2];
  bool hubs[2];
  uint8_t single_socket_mode;
  unsigned trained;  // link ends up, filled agent by agent
};

// Link ends are dealt out in the order socket 0, socket 1, hub 0, hub 1, so 5 trained ends over
// two sockets and one hub leave just hub 0's link 1 down. Absent agents are skipped and their link
// records keep what they held.
void lay_out(LinkContext* c, const Shape& s) {
  for (unsigned i = 0; i < 2; ++i) {
    c->sockets[i].present = s.sockets[i];
    c->hubs[i].present = s.hubs[i];
  }
  c->single_socket_mode = s.single_socket_mode;
  unsigned left = s.trained;
  for (AgentRecord& a : c->agents) {
    if (!a.present) continue;
    a.link_count = 2;
    for (LinkRecord& l : a.links) {
      l.active = 1;
      l.trained = left ? 1 : 0;
      // Without the guard the unsigned count would wrap at 0 and the links after that would read
      // as trained.
      if (left) --left;
    }
  }
}

TEST(AllLinksUp, ExpectedCountsByShape) {
  struct Case {
    Shape shape;
    bool up;
  };
  // The count must match exactly: 8 ends with two hubs and 6 with one, or 2 per present hub in
  // single socket mode. One socket and two hubs therefore pass in that mode with 4 of their 6 ends
  // up, while a full board with all 8 up fails in it. Two sockets without a hub fail although all
  // 4 ends are up.
  const Case cases[] = {
      {{{1, 1}, {1, 1}, 0, 8}, true},  {{{1, 1}, {1, 1}, 0, 7}, false}, {{{1, 1}, {1, 0}, 0, 6}, true},
      {{{1, 1}, {1, 0}, 0, 5}, false}, {{{1, 0}, {1, 0}, 1, 2}, true},  {{{1, 0}, {1, 1}, 1, 4}, true},
      {{{1, 0}, {1, 1}, 1, 3}, false}, {{{1, 1}, {0, 0}, 0, 4}, false}, {{{0, 0}, {1, 1}, 1, 4}, true},
      {{{1, 1}, {1, 1}, 1, 8}, false},
  };
  for (const Case& k : cases) {
    fixture::Platform p;
    // Starts as the wrong answer, so a lambda that does not run fails the case.
    bool up = !k.up;
    p.run_phase([&](LinkContext* c) {
      lay_out(c, k.shape);
      up = all_links_up(c);
    });
    EXPECT_EQ(up, k.up) << "hubs " << k.shape.hubs[0] + k.shape.hubs[1] << " single " << int(k.shape.single_socket_mode)
                        << " trained " << k.shape.trained;
  }
}

TEST(AllLinksUp, OnlyActiveLinksOfPresentAgentsCount) {
  fixture::Platform p;
  p.run_phase([](LinkContext* c) {
    lay_out(c, {{1, 1}, {1, 0}, 0, 6});
    ASSERT_TRUE(all_links_up(c));
    // The link stays trained, so the active flag alone takes its end out and leaves 5 of the 6
    // needed.
    c->sockets[0].links[1].active = 0;
    EXPECT_FALSE(all_links_up(c));
    c->sockets[0].links[1].active = 1;
    // If hub 1 counted, this link would be a seventh end and break the exact match with 6.
    c->hubs[1].links[0].trained = 1;  // absent agent
    c->hubs[1].links[0].active = 1;
    EXPECT_TRUE(all_links_up(c));
  });
}

TEST(RecordOutcome, BitsAndResetKindByKind) {
  struct Case {
    uint8_t kind;
    uint32_t flags;
    uint8_t reset_kind;
  };
  // No agent is laid out, so the links-up bit 0x010 stays out of the expected flags. Kind 3 sets
  // its bit but leaves the reset kind alone, and kinds 0 and 7 change neither field; the 9
  // surviving shows this.
  const Case cases[] = {{1, 0x106, 2}, {2, 0x086, 1}, {3, 0x001, 9}, {4, 0x026, 1},
                        {5, 0x046, 1}, {6, 0x206, 1}, {0, 0, 9},     {7, 0, 9}};
  for (const Case& k : cases) {
    fixture::Platform p;
    p.host().reset_kind = 9;  // what the caller left
    auto r = p.run_phase([&](LinkContext* c) { record_outcome(k.kind, c, host_of(c)); });
    const HostBlock& h = fixture::block_of(r);
    EXPECT_EQ(h.result_flags, k.flags) << "kind " << int(k.kind);
    EXPECT_EQ(h.reset_kind, k.reset_kind) << "kind " << int(k.kind);
  }
}

TEST(RecordOutcome, BitsAccumulateAndTheLatestKindDecidesTheReset) {
  fixture::Platform p;
  p.host().result_flags = 0x800;
  auto r = p.run_phase([](LinkContext* c) {
    HostBlock* h = host_of(c);
    // This call sets reset kind 2 and the next one 1. Completion sets none, so 1 is what remains.
    record_outcome(kOutcomeRateChange, c, h);
    record_outcome(kOutcomeLinkRegister, c, h);
    lay_out(c, {{1, 1}, {1, 1}, 0, 8});
    // Code 22 would give index 2, so a result of 255 shows that link 1 is not consulted once link
    // 0 is active.
    c->sockets[1].links[1].cur_rate_code = 22;
    // Cleared after lay_out, so its two ends are already trained. If the socket still counted, the
    // total would reach 8 and completion would add 0x010.
    c->sockets[0].present = 0;
    record_outcome(kOutcomeComplete, c, h);
  });
  const HostBlock& h = fixture::block_of(r);
  EXPECT_EQ(h.result_flags, 0x800u | 0x106 | 0x206 | 0x001);  // socket 0 absent: 6 of 8 ends
  EXPECT_EQ(h.reset_kind, 1);
  EXPECT_EQ(h.rate_index, 255);  // socket 1's first active link is link 0, code 0
}

TEST(RecordOutcome, AllLinksUpAddsBitFourToAnyKind) {
  fixture::Platform p;
  auto r = p.run_phase([](LinkContext* c) {
    lay_out(c, {{1, 1}, {1, 1}, 0, 8});
    // Kind 0 brings no bits of its own, which leaves 0x010 alone in the result.
    record_outcome(0, c, host_of(c));
  });
  EXPECT_EQ(fixture::block_of(r).result_flags, 0x010u);
}

TEST(ResetPending, DecidedByResetKindAndTheFlags) {
  struct Case {
    uint8_t reset_kind;
    uint32_t flags;
    uint8_t link_tuning_mode;
    bool pending;
  };
  // With reset kind 0 nothing is pending, whatever the flags. Otherwise 0x020, 0x040 or 0x100 is
  // enough, 0x080 counts with tuning mode 2 but not with 0, and 0x200 and 0x006 do not count.
  const Case cases[] = {
      {0, 0x3FF, 1, false}, {1, 0x020, 0, true}, {1, 0x040, 0, true},  {2, 0x100, 0, true},
      {1, 0x080, 0, false}, {1, 0x080, 2, true}, {1, 0x206, 1, false}, {1, 0x006, 1, false},
  };
  for (const Case& k : cases) {
    HostBlock h{};
    h.reset_kind = k.reset_kind;
    h.result_flags = k.flags;
    h.link_tuning_mode = k.link_tuning_mode;
    EXPECT_EQ(reset_pending(&h), k.pending) << std::hex << k.flags << " kind " << int(k.reset_kind);
  }
}

TEST(CurrentRateIndex, FirstActiveSocketLinkDecides) {
  struct Case {
    bool s0_present;
    uint8_t s0_active[2], s0_code[2];
    bool s1_present;
    uint8_t s1_active[2], s1_code[2];
    uint8_t expected;
  };
  // Codes 18, 22 and 24 give 1, 2 and 3; code 20 or no active link gives 255. The fourth row stops
  // at socket 0's link 0 and does not go on to the 18s behind it.
  const Case cases[] = {
      {false, {1, 1}, {18, 18}, true, {0, 1}, {24, 22}, 2},    {true, {0, 1}, {18, 24}, true, {1, 1}, {18, 18}, 3},
      {true, {0, 0}, {18, 18}, true, {1, 0}, {18, 0}, 1},      {true, {1, 1}, {20, 18}, true, {1, 1}, {18, 18}, 255},
      {false, {1, 1}, {18, 18}, false, {1, 1}, {18, 18}, 255},
  };
  for (const Case& k : cases) {
    fixture::Platform p;
    // No row expects 0, so a lambda that does not run cannot pass.
    uint8_t got = 0;
    p.run_phase([&](LinkContext* c) {
      const bool present[2] = {k.s0_present, k.s1_present};
      const uint8_t* active[2] = {k.s0_active, k.s1_active};
      const uint8_t* code[2] = {k.s0_code, k.s1_code};
      for (unsigned s = 0; s < 2; ++s) {
        c->sockets[s].present = present[s];
        c->sockets[s].link_count = 2;
        for (unsigned j = 0; j < 2; ++j) {
          c->sockets[s].links[j].active = active[s][j];
          c->sockets[s].links[j].cur_rate_code = code[s][j];
        }
      }
      // Hub 0 offers an active link at code 18, which would turn the last row's 255 into 1 if hubs
      // were searched.
      c->hubs[0].present = 1;
      c->hubs[0].link_count = 2;
      c->hubs[0].links[0].active = 1;
      c->hubs[0].links[0].cur_rate_code = 18;
      got = current_rate_index(c);
    });
    EXPECT_EQ(got, k.expected);
  }
}

}  // namespace
