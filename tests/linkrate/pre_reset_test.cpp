// The phase driver: which paths run, told by the progress codes on the post
// port and by what reaches the registers.
#include <gtest/gtest.h>

#include "context/context.h"
#include "linkrate/linkrate.h"
#include "tests/linkrate/rig.h"
#include "tests/support/fixture.h"

using namespace linkinit;

namespace {

// Each row is one way through run_pre_reset_phase. A6 and A5 are posted in every row; A7, A9 and
// A8 follow only when the driver goes on to program the links, with A9 coming from
// program_link_parameters. Reading the hub rate does not imply going on, and going on does not
// imply reading it.
struct DriverCase {
  const char* name;
  uint8_t tuning_mode;
  bool all_up;
  uint8_t request;
  uint8_t run_flags;
  uint32_t flags_before;  // result_flags and reset_kind left by the caller
  uint8_t reset_kind_before;
  std::vector<uint8_t> codes;
  bool decides;  // the hub rate field is read
};

// Tuning off and links already up both stop before the hub rate is read. The next three rows read
// it and then stop: request 1 calls for a change, run flag 0x02 ends the phase there, and a reset
// left pending by the caller holds back the rest. Request 2 is accepted and goes on; request 6
// goes on without reading the rate.
const DriverCase kDriverCases[] = {
    {.name = "link tuning off",
     .tuning_mode = 0,
     .all_up = false,
     .request = 2,
     .run_flags = 0,
     .flags_before = 0,
     .reset_kind_before = 0,
     .codes = {0xA6, 0xA5},
     .decides = false},
    {.name = "links already up",
     .tuning_mode = 1,
     .all_up = true,
     .request = 2,
     .run_flags = 0,
     .flags_before = 0,
     .reset_kind_before = 0,
     .codes = {0xA6, 0xA5},
     .decides = false},
    {.name = "rate change requested",
     .tuning_mode = 1,
     .all_up = false,
     .request = 1,
     .run_flags = 0,
     .flags_before = 0,
     .reset_kind_before = 0,
     .codes = {0xA6, 0xA5},
     .decides = true},
    {.name = "stop after the decision",
     .tuning_mode = 1,
     .all_up = false,
     .request = 2,
     .run_flags = 0x02,
     .flags_before = 0,
     .reset_kind_before = 0,
     .codes = {0xA6, 0xA5},
     .decides = true},
    {.name = "a reset already pending",
     .tuning_mode = 1,
     .all_up = false,
     .request = 2,
     .run_flags = 0,
     .flags_before = 0x26,
     .reset_kind_before = 1,
     .codes = {0xA6, 0xA5},
     .decides = true},
    {.name = "rate accepted",
     .tuning_mode = 1,
     .all_up = false,
     .request = 2,
     .run_flags = 0,
     .flags_before = 0,
     .reset_kind_before = 0,
     .codes = {0xA6, 0xA5, 0xA7, 0xA9, 0xA8},
     .decides = true},
    {.name = "rate left alone",
     .tuning_mode = 1,
     .all_up = false,
     .request = 6,
     .run_flags = 0,
     .flags_before = 0,
     .reset_kind_before = 0,
     .codes = {0xA6, 0xA5, 0xA7, 0xA9, 0xA8},
     .decides = false},
};

TEST(PreResetPhase, PathsByOptionsAndLinks) {
  for (const DriverCase& k : kDriverCases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    rig::define_functions(p);
    // With 1 in this field on both hubs and socket rate codes from 18 to 22, request 2 is accepted
    // while request 1 asks for a change.
    p.reg(0, 20, 2, 0xD0, 1);
    p.reg(rig::kHubBus[1], 20, 2, 0xD0, 1);
    p.host().link_tuning_mode = k.tuning_mode;
    p.host().requested_rate = k.request;
    p.host().run_flags = k.run_flags;
    p.host().result_flags = k.flags_before;
    p.host().reset_kind = k.reset_kind_before;
    auto r = p.run_phase([&](LinkContext* c) {
      rig::full_platform(c, 0x12);
      for (AgentRecord& s : c->sockets)
        for (LinkRecord& l : s.links) l.min_rate_code = 18, l.max_rate_code = 22;
      // One untrained link on one hub is enough for the driver to treat the links as not all up.
      if (!k.all_up) c->hubs[1].links[1].trained = 0;
      run_pre_reset_phase(c);
    });
    EXPECT_EQ(fixture::port_bytes(r), k.codes);
    EXPECT_EQ(!rig::accesses_to(r, rig::at(0, 20, 2, 0xD0)).empty(), k.decides);
    // The hub links are enabled first, on every path.
    const std::vector<std::string> writes = fixture::grep(r, "wr32 ");
    ASSERT_FALSE(writes.empty());
    // Device 20 prints as hex 14, so this is the enable of link 0 on the first hub.
    EXPECT_EQ(writes[0], "wr32 00:14.2+200 := 00000001");
  }
}

TEST(PreResetPhase, TuningOffTouchesOnlyTheHubLinkEnables) {
  fixture::Platform p;
  rig::define_functions(p);
  auto r = p.run_phase([](LinkContext* c) {
    rig::full_platform(c);
    c->hubs[1].links[0].active = 0;
    run_pre_reset_phase(c);
  });
  // The inactive link 0 of hub 1 leaves no access to 40:14.2+200. Each progress code goes to port
  // 80 and then into the top byte of 00:14.1+09c, so A6 appears there as a6000000. Those are the
  // only writes besides the hub link registers.
  EXPECT_EQ(fixture::lines(r),
            (std::vector<std::string>{
                "rd32 00:14.2+200 = 00000000", "wr32 00:14.2+200 := 00000001", "rd32 00:14.2+280 = 00000000",
                "wr32 00:14.2+280 := 00000001", "rd32 00:14.2+1c0 = 00000000", "wr32 00:14.2+1c0 := 00000003",
                "rd32 00:14.2+1ec = 00000000", "wr32 00:14.2+1ec := 00000003", "rd32 40:14.2+280 = 00000000",
                "wr32 40:14.2+280 := 00000001", "rd32 40:14.2+1c0 = 00000000", "wr32 40:14.2+1c0 := 00000003",
                "rd32 40:14.2+1ec = 00000000", "wr32 40:14.2+1ec := 00000003", "out8 0080 := a6",
                "wr32 00:14.1+09c := a6000000", "out8 0080 := a5", "wr32 00:14.1+09c := a5000000", "ret"}));
}

}  // namespace
