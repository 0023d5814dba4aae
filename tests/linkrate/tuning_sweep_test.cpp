// The tuning sweep, against a far hub link whose status follows the value
// the near end's swept field holds.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "context/context.h"
#include "linkrate/linkrate.h"
#include "tests/linkrate/rig.h"
#include "tests/support/fixture.h"

using namespace linkinit;

namespace {

// The status ends up in the top byte of register 0x860, and the two counts are returned whole from
// 0xA10 and 0xA14.
struct Answer {
  uint8_t status;
  uint32_t count_a, count_b;
};

// Far hub link block A answers its status and count registers from a table
// keyed by bits 16..23 of the near end's register Z; values not in the table
// answer a status that means nothing to the sweep.
class SweepModel : public sim::PlatformModel {
 public:
  struct Pair {
    sim::Bdf near;
    unsigned near_z;
    std::map<uint8_t, Answer> answers;
  };
  // Keyed by the far end's own function. Functions without an entry behave as plain registers, so
  // a test that adds none gets the stored values back.
  std::map<sim::Bdf, Pair> far_ends;

  uint32_t cfg_read(sim::Machine& m, sim::Bdf bdf, unsigned off, unsigned width) override {
    auto it = far_ends.find(bdf);
    // Only the status and count registers are computed. Other registers of the far end, such as
    // the trigger at 0x82C, still read back what was written.
    if (it != far_ends.end() && (off == 0x860 || off == 0xA10 || off == 0xA14)) {
      const Pair& p = it->second;
      // The near field is looked up at the moment of the read, so the answer belongs to the step
      // written last and the model needs no state of its own.
      const uint8_t v = uint8_t(m.regs().read32(p.near, p.near_z) >> 16);
      auto a = p.answers.find(v);
      const Answer ans = a != p.answers.end() ? a->second : Answer{0x10, 1, 1};
      // The low 24 bits are filler, so the sweep has to isolate the top byte: status 0x50 reads as
      // 0x50abcdef.
      return off == 0x860 ? uint32_t(ans.status) << 24 | 0x00ABCDEF : off == 0xA10 ? ans.count_a : ans.count_b;
    }
    return m.regs().read(bdf, off, width);
  }
  void cfg_write(sim::Machine& m, sim::Bdf bdf, unsigned off, unsigned width, uint32_t value) override {
    m.regs().write(bdf, off, width, value);
  }
};

SweepModel& install_model(fixture::Platform& p) {
  auto model = std::make_unique<SweepModel>();
  // The reference is taken before ownership moves to the machine. The object itself stays where it
  // is, so tests can fill in far_ends afterwards, as long as the machine keeps the model.
  SweepModel& ref = *model;
  p.machine().set_model(std::move(model));
  return ref;
}

// These two functions are the ends of one link in the full platform: socket 0 link 1 faces hub 0
// link 0.
constexpr sim::Bdf kSocket0Link1 = sim::make_bdf(0xFF, 2, 5);
constexpr sim::Bdf kHub0Link0 = sim::make_bdf(0x00, 13, 0);

struct SelectionCase {
  const char* name;
  std::map<uint8_t, Answer> answers;
  uint8_t chosen;
  unsigned steps;  // register Z step writes made
  bool final_trigger;
};

// The low digit of the chosen value records which kind of step decided. Status 0x50 without counts
// adds 2, 0x30 with a count adds 3, 0x50 with a count adds 4, and 0x30 without counts adds 5, so a
// hit at 0xC0 gives 0xC2. One nonzero count is enough. Without a deciding step the result is 0x41.
// Status 0x40 ends the sweep at once, even after an earlier hit at 0xF0: the steps 0xF0, 0xE0 and
// 0xD0 are made, and 0xD0 stays in the field.
const SelectionCase kSelectionCases[] = {
    {"0x50 with no counts", {{0xC0, {0x50, 0, 0}}}, 0xC2, 16, true},
    {"0x30 with counts", {{0x70, {0x30, 0, 5}}}, 0x73, 16, true},
    {"0x50 with counts", {{0xA0, {0x50, 2, 0}}}, 0xA4, 16, true},
    {"0x30 with no counts at the last step", {{0x00, {0x30, 0, 0}}}, 0x05, 16, true},
    {"the first deciding step wins", {{0xF0, {0x30, 1, 0}}, {0xE0, {0x50, 0, 0}}}, 0xF3, 16, true},
    {"no deciding step", {{0x80, {0x20, 0, 0}}}, 0x41, 16, true},
    {"the far end aborts", {{0xD0, {0x40, 0, 0}}, {0xF0, {0x50, 0, 0}}}, 0xD0, 3, false},
};

TEST(SweepLink, SelectionFromTheObservedSteps) {
  for (const SelectionCase& k : kSelectionCases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    rig::define_functions(p);
    // The bits around the swept field are nonzero, so a step that wrote more than bits 16..23
    // would show in the final value.
    p.reg(0xFF, 2, 5, 0x9C, 0x12773456);
    install_model(p).far_ends[kHub0Link0] = {kSocket0Link1, 0x9C, k.answers};
    auto r = p.run_phase([](LinkContext* c) {
      rig::full_platform(c);
      const LinkRecord* near_end = &c->sockets[0].links[1];
      sweep_link(near_end, peer_of(near_end), peer_of(near_end));
    });
    // The field 0x77 is replaced and its surroundings survive: the choice 0xC2 leaves 0x12c23456.
    EXPECT_EQ(p.read32(0xFF, 2, 5, 0x9C), 0x12003456u | uint32_t(k.chosen) << 16);
    // This holds in all cases, the aborted sweep included.
    EXPECT_EQ(p.read32(0xFF, 2, 5, 0x6C), 0x8u);
    const std::vector<std::string> z = fixture::grep(r, "wr32 ff:02.5+09c");
    EXPECT_EQ(z.size(), k.steps + (k.final_trigger ? 1 : 0));
    // Each step retrains the far end; so does the selection.
    EXPECT_EQ(fixture::grep(r, "wr32 00:0d.0+82c").size(), k.steps + (k.final_trigger ? 1 : 0));
  }
}

TEST(SweepLink, StepsWalkDownFromF0) {
  fixture::Platform p;
  rig::define_functions(p);
  // With an empty table every step answers status 0x10, which neither decides nor aborts, so the
  // sweep runs its full length.
  install_model(p).far_ends[kHub0Link0] = {kSocket0Link1, 0x9C, {}};
  auto r = p.run_phase([](LinkContext* c) {
    rig::full_platform(c);
    const LinkRecord* near_end = &c->sockets[0].links[1];
    sweep_link(near_end, peer_of(near_end), peer_of(near_end));
  });
  const std::vector<std::string> z = fixture::grep(r, "wr32 ff:02.5+09c");
  // Sixteen steps and one write for the selection. The assertion stops the test here on another
  // count, because the loop below indexes the lines.
  ASSERT_EQ(z.size(), 17u);
  // The field goes down by 0x10 a step, from 0xF0 at i = 0 to 0x00 at i = 15.
  for (unsigned i = 0; i < 16; ++i) {
    char want[40];
    std::snprintf(want, sizeof want, "wr32 ff:02.5+09c := 00%02x0000", 0xF0 - 0x10 * i);
    EXPECT_EQ(z[i], want);
  }
  // One step: the field, the trigger, then the far end's status and counts.
  const std::vector<std::string> all = fixture::lines(r);
  auto first = std::find(all.begin(), all.end(), "wr32 ff:02.5+09c := 00f00000");
  ASSERT_NE(first, all.end());
  // Comparing six consecutive lines also proves that nothing else is accessed in between. The
  // trigger is a read followed by a write with bit 0 set, and the status is read only after it.
  EXPECT_EQ(std::vector<std::string>(first, first + 6),
            (std::vector<std::string>{"wr32 ff:02.5+09c := 00f00000", "rd32 00:0d.0+82c = 00000000",
                                      "wr32 00:0d.0+82c := 00000001", "rd32 00:0d.0+860 = 10abcdef",
                                      "rd32 00:0d.0+a10 = 00000001", "rd32 00:0d.0+a14 = 00000001"}));
}

// On a hub-to-hub link the near end is the trigger: each step retrains it,
// and the chosen setting then retrains the far end instead.
TEST(SweepLink, TheChosenSettingRetrainsTheFarEnd) {
  fixture::Platform p;
  rig::define_functions(p);
  install_model(p);
  auto r = p.run_phase([](LinkContext* c) {
    rig::full_platform(c);
    const LinkRecord* near_end = &c->hubs[0].links[1];
    ASSERT_EQ(peer_of(near_end), &c->hubs[1].links[1]);
    sweep_link(near_end, peer_of(near_end), near_end);
  });
  const std::vector<std::string> all = fixture::lines(r);
  std::vector<size_t> field, near_retrain, far_retrain;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind("wr32 00:0d.1+85c", 0) == 0) field.push_back(i);
    if (all[i].rfind("wr32 00:0d.1+82c", 0) == 0) near_retrain.push_back(i);
    if (all[i].rfind("wr32 40:0d.1+82c", 0) == 0) far_retrain.push_back(i);
  }
  ASSERT_EQ(field.size(), 17u);
  ASSERT_EQ(near_retrain.size(), 17u);  // the sweep bit, then the sixteen steps
  ASSERT_EQ(far_retrain.size(), 1u);
  EXPECT_EQ(all[near_retrain[0]], "wr32 00:0d.1+82c := 00000008");
  EXPECT_EQ(all[field.back()], "wr32 00:0d.1+85c := 00410000");  // no step decided: the fallback
  EXPECT_LT(near_retrain.back(), field.back());
  EXPECT_GT(far_retrain[0], field.back());
}

TEST(RunTuningSweep, OnlyWhenEveryPresentHubIsRevision13) {
  struct Case {
    uint8_t rev0, rev1;  // 0: hub absent
    bool runs;
  };
  const Case cases[] = {
      {0x13, 0x13, true}, {0x13, 0x12, false}, {0x12, 0x13, false}, {0x13, 0, true}, {0x12, 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(k.rev0) << " " << int(k.rev1));
    fixture::Platform p;
    rig::define_functions(p);
    auto r = p.run_phase([&](LinkContext* c) {
      rig::full_platform(c, k.rev0);
      // The revision is set after placement, so the two hubs can differ although the layout takes
      // a single revision.
      c->hubs[1].revision = k.rev1;
      if (!k.rev1) {
        // Clearing the record also clears its context pointer, which is put back. The two links
        // that faced hub 1, from socket 1 and from hub 0, lose their peers so that nothing leads
        // to the emptied record.
        c->hubs[1] = AgentRecord{};
        c->hubs[1].context = c->hubs[0].context;
        c->sockets[1].links[1].peer = 0;
        c->hubs[0].links[1].peer = 0;
      }
      run_tuning_sweep(c);
    });
    // A skipped sweep leaves no more than one line in the trace.
    EXPECT_EQ(fixture::lines(r).size() > 1, k.runs);
  }
}

// Both hubs at revision 0x13 with all links up: the masks open, the socket
// links and then each end of the hub-to-hub link are swept, the masks close.
TEST(RunTuningSweep, FullSweepInOrder) {
  fixture::Platform p;
  rig::define_functions(p);
  // No far ends are registered, so status registers read as stored, no step decides, and each
  // swept field is expected to end at 0x41.
  install_model(p);
  auto r = p.run_phase([](LinkContext* c) {
    rig::full_platform(c);
    run_tuning_sweep(c);
  });
  const std::vector<std::string> all = fixture::lines(r);
  // Matches the start of a line, so the written value does not matter. A missing line gives the
  // length of the trace here and -1 in the helper below. Either breaks the strictly rising order,
  // so absent accesses fail the test as well.
  auto first = [&](const std::string& s) {
    return std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(s, 0) == 0; }) - all.begin();
  };
  auto last = [&](const std::string& s) {
    auto it = std::find_if(all.rbegin(), all.rend(), [&](const std::string& l) { return l.rfind(s, 0) == 0; });
    return all.rend() - it - 1;
  };
  const std::vector<long> order = {
      first("wr32 00:14.2+204"), first("wr32 40:14.2+284"),  // masks open
      first("wr32 ff:02.5+09c"), last("wr32 ff:02.5+09c"),   // socket 0 to hub 0
      first("wr32 fe:02.5+09c"), last("wr32 fe:02.5+09c"),   // socket 1 to hub 1
      first("wr32 00:0d.1+ffc"),                             // pair marked
      first("wr32 00:0d.1+85c"), last("wr32 00:0d.1+85c"),   // hub 0's end
      first("wr32 40:0d.1+85c"), last("wr32 40:0d.1+85c"),   // hub 1's end
      last("wr32 40:0d.1+ffc"),                              // pair unmarked
      first("wr32 00:14.2+200"), last("wr32 fe:02.4+050"),   // masks closed, socket links to hubs
  };
  for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]) << "step " << i;
  for (unsigned bus : {0x00u, 0x40u}) {
    for (unsigned j = 0; j < 2; ++j) {
      // Each hub has two register groups 0x80 apart, and both must hold their closing values at
      // the end.
      EXPECT_EQ(p.read32(bus, 20, 2, 0x200 + 0x80 * j), 0x108u);
      EXPECT_EQ(p.read32(bus, 20, 2, 0x204 + 0x80 * j), 0x20u);
    }
    EXPECT_EQ(p.read32(bus, 13, 1, 0xFFC), 0u);
    // The field also sits in bits 16..23 of the hub's register 0x85C, so the fallback choice 0x41
    // reads as 0x00410000.
    EXPECT_EQ(p.read32(bus, 13, 1, 0x85C), 0x00410000u);
    EXPECT_EQ(p.read32(bus, 13, 0, 0x85C), 0u);  // the hub end of a socket link is not tuned
  }
  for (uint8_t bus : rig::kSocketBus) {
    EXPECT_EQ(p.read32(bus, 2, 5, 0x9C), 0x00410000u);
    EXPECT_EQ(p.read32(bus, 2, 1, 0x9C), 0u);  // socket-to-socket link
    EXPECT_EQ(p.read32(bus, 2, 4, 0x50), 0x00180000u);
    EXPECT_TRUE(rig::accesses_to(r, rig::at(bus, 2, 0, 0x50)).empty());  // not marked
  }
  // Hub 0's end is marked once while each end of the pair is swept, hence two writes of the same
  // value.
  EXPECT_EQ(fixture::grep(r, "wr32 00:0d.1+ffc := 80000000").size(), 2u);  // from each hub's side
}

// The given link is triggered first. Unless single socket mode is set, the hub end facing the
// local socket follows: socket 0 leads to hub 0 link 0, socket 1 to hub 1 link 0. With no local
// socket there is no second write.
TEST(TriggerHubLink, LocalSocketsHubEndsUnlessSingleSocket) {
  struct Case {
    uint8_t single;
    int local;  // socket whose processor runs the module, -1 none
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {0, 0, {"wr32 40:0d.1+82c := 00000001", "wr32 00:0d.0+82c := 00000001"}},
      {0, 1, {"wr32 40:0d.1+82c := 00000001", "wr32 40:0d.0+82c := 00000001"}},
      {0, -1, {"wr32 40:0d.1+82c := 00000001"}},
      {1, 0, {"wr32 40:0d.1+82c := 00000001"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "single " << int(k.single) << " local " << k.local);
    fixture::Platform p;
    rig::define_functions(p);
    auto r = p.run_phase([&](LinkContext* c) {
      rig::full_platform(c);
      c->single_socket_mode = k.single;
      if (k.local >= 0) c->sockets[k.local].is_local = 1;
      trigger_hub_link(&c->hubs[1].links[1]);
    });
    EXPECT_EQ(fixture::grep(r, "wr32 "), k.writes);
  }
}

// Passing false clears bit 22 on both ends and returns how many ends had it set. Ends that were
// already clear are not written, and the link is retrained once, through hub 0's end, only if the
// count is above zero.
TEST(SwitchHubPairOption, CountsChangedEndsAndRetrains) {
  struct Case {
    uint32_t end0, end1;  // link setup registers of the hub-to-hub ends
    uint8_t count;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {0, 0, 0, {}},
      {0x00400000, 0, 1, {"wr32 00:0d.1+82c := 00000000", "wr32 00:0d.1+82c := 00000001"}},
      {0x00400000,
       0x00400000,
       2,
       {"wr32 00:0d.1+82c := 00000000", "wr32 40:0d.1+82c := 00000000", "wr32 00:0d.1+82c := 00000001"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "count " << int(k.count));
    fixture::Platform p;
    rig::define_functions(p);
    p.reg(0, 13, 1, 0x82C, k.end0).reg(0x40, 13, 1, 0x82C, k.end1);
    // The start value is not a possible count here, so a call that never assigned it would be
    // noticed.
    uint8_t count = 0xFF;
    auto r = p.run_phase([&](LinkContext* c) {
      rig::full_platform(c);
      // In single socket mode a trigger writes just the given link, which keeps the expected list
      // to the pair itself.
      c->single_socket_mode = 1;
      count = switch_hub_pair_option(c, false);
    });
    EXPECT_EQ(count, k.count);
    EXPECT_EQ(fixture::grep(r, "wr32 "), k.writes);
  }
}

// The option bit is put back on both ends only when clearing changed one.
TEST(SweepHubPairLinks, OptionBitRestoredOnlyAfterAChange) {
  for (bool one_set : {false, true}) {
    SCOPED_TRACE(one_set ? "one end set" : "both clear");
    fixture::Platform p;
    rig::define_functions(p);
    install_model(p);
    // Only hub 1's end starts with the bit set. Restoring then sets it on both ends, so hub 0's
    // end finishes with a bit it did not have before.
    p.reg(0x40, 13, 1, 0x82C, one_set ? 0x00400000 : 0);
    p.run_phase([](LinkContext* c) {
      rig::full_platform(c);
      sweep_hub_pair_links(c);
    });
    const uint32_t want = one_set ? 0x00400000u : 0u;
    // The mask leaves out the trigger bit, which the retraining sets in the same register.
    EXPECT_EQ(p.read32(0x00, 13, 1, 0x82C) & 0x00400000u, want);
    EXPECT_EQ(p.read32(0x40, 13, 1, 0x82C) & 0x00400000u, want);
  }
}

}  // namespace
