// Link parameters for the next reset: the window sequence, the parameter
// registers from the per-rate options, the hub settings by revision, and the
// link option bit.
#include <gtest/gtest.h>

#include <cstring>

#include "context/context.h"
#include "linkrate/linkrate.h"
#include "tests/linkrate/rig.h"
#include "tests/support/fixture.h"

using namespace linkinit;

namespace {

// Keeps log order, reads and writes alike. The leading space and trailing plus tie the match to
// one function, so "ff:02.1" picks any offset of that function and nothing of "ff:02.5".
std::vector<std::string> block_lines(const sim::CallResult& r, const std::string& block) {
  std::vector<std::string> out;
  for (std::string& l : fixture::lines(r))
    if (l.find(" " + block + "+") != std::string::npos) out.push_back(std::move(l));
  return out;
}

// Rates count from 1 and the array from 0, so rate 2 is rate_options[1]. Rate 0 has no entry and
// must not be passed: the unsigned rate - 1 would wrap.
RateOptions& rate_options(HostBlock& h, unsigned agent, unsigned link, unsigned rate) {
  return h.agent_options[agent].link_options[link].rate_options[rate - 1];
}

// Fills from the front: a shorter list leaves the later pairs as they were, and more than three
// values would run past the array.
void set_pairs(ParamPair (&pairs)[3], std::initializer_list<ParamPair> values) {
  unsigned i = 0;
  for (const ParamPair& v : values) pairs[i++] = v;
}

// Pins the order of accesses to one socket link at rate 2. Where a register is read again, the log
// shows what the step before left in it, so a reordered step changes the text. Registers preset to
// ones show which bits a step clears or keeps.
TEST(ProgramAgentLinks, SocketLinkSequence) {
  fixture::Platform p;
  rig::define_functions(p);
  const uint8_t bus = rig::kSocketBus[0];
  p.reg(bus, 2, 1, 0xE0, 0x12345678).reg(bus, 2, 1, 0xF4, 0xFFFFFFFF).reg(bus, 2, 1, 0x94, 0xFFFFFFFF);
  RateOptions& o = rate_options(p.host(), kSocket0, 0, 2);
  o.window_enable = 1;
  // The low five bits are 0x12. Shifted left by 3 they give 0x90, and the register's low three
  // bits stay ones, so the write ends in 0x97.
  o.window_value = 0xFFFFFFF2;  // only bits 0..4 count
  // 0x20 at bit 14 gives 0x80000. 0x17 loses its bit 4 and leaves 7 at bit 10, which is 0x1C00.
  // The third pair is not enabled and adds nothing, so X is written as 0x00081C00.
  set_pairs(o.param_x, {{1, 0x20}, {1, 0x17}, {0, 0x55}});
  // Pair 0 is not enabled and goes from 7 to 1, pair 1 becomes 2, and pair 2 gives the low four
  // bits of 0x13. At bits 16, 8 and 0 over all ones that makes 0xFFF1F2F3.
  set_pairs(o.param_y, {{0, 7}, {0, 0}, {1, 0x13}});
  set_pairs(o.param_z, {{1, 0x80}, {0, 0x9}, {1, 0x15}});

  auto r = p.run_phase([](LinkContext* c) {
    topology::add_socket(c, 0, {.device_id = rig::kSocketDevice})->links[0].active = 1;
    c->selected_rate = 2;
    program_agent_links(c, &c->sockets[0]);
  });
  EXPECT_EQ(block_lines(r, "ff:02.1"),
            (std::vector<std::string>{
                "rd32 ff:02.1+0e0 = 12345678",  "wr32 ff:02.1+0e0 := 12065678",  // select 6
                "rd32 ff:02.1+0f4 = ffffffff",  "wr32 ff:02.1+0f4 := ffffff97",  // window parameter 0x12
                "rd32 ff:02.1+0e0 = 12065678",  "wr32 ff:02.1+0e0 := 12005678",  // select 0
                "wr32 ff:02.1+0f4 := 0009484a",                                  // window-0 value
                "rd32 ff:02.1+0e0 = 12005678",  "wr32 ff:02.1+0e0 := 12025678",  // select 2
                "wr32 ff:02.1+0f4 := 00000142", "rd32 ff:02.1+0a4 = 00000000",  "wr32 ff:02.1+0a4 := 00081c00",  // X
                "rd32 ff:02.1+094 = ffffffff",  "wr32 ff:02.1+094 := fff1f2f3",  // Y, forced pairs
                "rd32 ff:02.1+09c = 00000000",  "wr32 ff:02.1+09c := 00800005",  // Z
                "rd32 ff:02.1+06c = 00000000",  "wr32 ff:02.1+06c := 00800000",  // setup bit 23
                "rd32 ff:02.1+06c = 00800000",  "wr32 ff:02.1+06c := 00802000", "rd32 ff:02.1+06c = 00802000",
                "wr32 ff:02.1+06c := 00802080",
            }));
  EXPECT_EQ(fixture::progress_writes(r),
            (std::vector<uint32_t>{0, 1, 2, 3, 4}));  // status byte 1 = link 0, then 0 = 1..4
  // The forced pairs stay in the caller's options.
  const ParamPair* y = rate_options(const_cast<HostBlock&>(fixture::block_of(r)), kSocket0, 0, 2).param_y;
  // Forced pairs come back enabled, with 1 and 2. Pair 2 still holds the full 0x13, as the cut to
  // four bits is made only for the register.
  EXPECT_EQ(y[0].enable, 1);
  EXPECT_EQ(y[0].value, 1);
  EXPECT_EQ(y[1].enable, 1);
  EXPECT_EQ(y[1].value, 2);
  EXPECT_EQ(y[2].value, 0x13);
}

// An enabled pair 0 holds out against the forcing, so its 9 stays at bit 16. Pair 1 still ends as
// 2 although it was enabled with 5, which gives 0x00090200. Link 1 of a socket is function 5.
TEST(ProgramAgentLinks, ForcedPairZeroKeepsAnEnabledValue) {
  fixture::Platform p;
  rig::define_functions(p);
  set_pairs(rate_options(p.host(), kSocket1, 1, 1).param_y, {{1, 9}, {1, 5}, {0, 0}});
  auto r = p.run_phase([](LinkContext* c) {
    topology::add_socket(c, 1, {.device_id = rig::kSocketDevice})->links[1].active = 1;
    c->selected_rate = 1;
    program_agent_links(c, &c->sockets[1]);
  });
  EXPECT_EQ(p.read32(rig::kSocketBus[1], 2, 5, 0x94), 0x00090200u);
}

// At this revision the settings in 0xA00 to 0xA44 come after the window registers and before X, Y
// and Z. A strobed register is read once and written three times, so the order of its writes
// matters as much as the last value.
TEST(ProgramAgentLinks, HubLinkSequenceFromRevision10) {
  fixture::Platform p;
  rig::define_functions(p);
  for (unsigned off : {0x8B4u, 0xA08u, 0x900u, 0xA44u}) p.reg(0, 13, 0, off, 0xFFFFFFFF);
  RateOptions& o = rate_options(p.host(), kHub0, 0, 1);
  o.window_enable = 1;
  o.window_value = 0x3F;
  // Hub fields are wider than the four bits a socket keeps: 0x3F at bit 8 and 0x2A at bit 0 pass
  // whole and make 0x3F2A.
  set_pairs(o.param_z, {{0, 0xFF}, {1, 0x3F}, {1, 0x2A}});

  auto r = p.run_phase([](LinkContext* c) {
    topology::add_hub(c, 0, {.revision = 0x10, .bus = rig::kHubBus[0]})->links[0].active = 1;
    c->selected_rate = 1;
    program_agent_links(c, &c->hubs[0]);
  });
  EXPECT_EQ(block_lines(r, "00:0d.0"),
            (std::vector<std::string>{
                "rd32 00:0d.0+8a0 = 00000000",  "wr32 00:0d.0+8a0 := 00050000",  // select 5
                "rd32 00:0d.0+8b4 = ffffffff",  "wr32 00:0d.0+8b4 := ffefffff",  // window parameter, bit 20 off
                "rd32 00:0d.0+8a0 = 00050000",  "wr32 00:0d.0+8a0 := 00020000",  // select 2
                "rd32 00:0d.0+8b4 = ffefffff",  "wr32 00:0d.0+8b4 := ffeeffff",
                "rd32 00:0d.0+8b4 = ffeeffff",  "wr32 00:0d.0+8b4 := ffeeffff",
                "rd8 00:0d.0+840 = 00",         "wr8 00:0d.0+840 := 02",
                "rd32 00:0d.0+a00 = 00000000",  "wr32 00:0d.0+a00 := 08a07400",
                "rd32 00:0d.0+a08 = ffffffff",  "wr32 00:0d.0+a08 := ffffff8f",  // strobe 8, 4, 0
                "wr32 00:0d.0+a08 := ffffff4f", "wr32 00:0d.0+a08 := ffffff0f",
                "rd32 00:0d.0+984 = 00000000",  "wr32 00:0d.0+984 := 000c0000",
                "rd32 00:0d.0+900 = ffffffff",  "wr32 00:0d.0+900 := fdffffff",  // strobe 1, 2, 3
                "wr32 00:0d.0+900 := feffffff", "wr32 00:0d.0+900 := ffffffff",
                "rd32 00:0d.0+a40 = 00000000",  "wr32 00:0d.0+a40 := 0000001c",
                "rd32 00:0d.0+a44 = ffffffff",  "wr32 00:0d.0+a44 := c867ffff",
                "rd32 00:0d.0+864 = 00000000",  "wr32 00:0d.0+864 := 00000000",  // X
                "rd32 00:0d.0+854 = 00000000",  "wr32 00:0d.0+854 := 00010000",  // Y starts from 1
                "rd32 00:0d.0+85c = 00000000",  "wr32 00:0d.0+85c := 00003f2a",  // Z, 6-bit fields
                "rd32 00:0d.0+82c = 00000000",  "wr32 00:0d.0+82c := 00000000",  // rate 1: bit 23 off
                "rd32 00:0d.0+82c = 00000000",  "wr32 00:0d.0+82c := 00002000",
                "rd32 00:0d.0+82c = 00002000",  "wr32 00:0d.0+82c := 00002080",
            }));
}

// The registers the sequence above starts at all ones, here from clear:
// ones hide the bits a row ORs in over bits it keeps (0x8B4 bit 6, 0xA44).
TEST(ProgramAgentLinks, HubLinkSequenceFromClearRegisters) {
  fixture::Platform p;
  rig::define_functions(p);
  RateOptions& o = rate_options(p.host(), kHub0, 0, 1);
  o.window_enable = 1;
  // Cut to five bits, this makes the first write to 0x8B4 0x1F. The second write changes nothing
  // here but is still issued, and the third adds bit 6 for 0x5F.
  o.window_value = 0x3F;
  auto r = p.run_phase([](LinkContext* c) {
    topology::add_hub(c, 0, {.revision = 0x10, .bus = rig::kHubBus[0]})->links[0].active = 1;
    c->selected_rate = 1;
    program_agent_links(c, &c->hubs[0]);
  });
  const struct {
    const char* reg;
    std::vector<std::string> writes;
  } cases[] = {
      {"00:0d.0+8b4", {"wr32 00:0d.0+8b4 := 0000001f", "wr32 00:0d.0+8b4 := 0000001f", "wr32 00:0d.0+8b4 := 0000005f"}},
      {"00:0d.0+a08", {"wr32 00:0d.0+a08 := 00000080", "wr32 00:0d.0+a08 := 00000040", "wr32 00:0d.0+a08 := 00000000"}},
      {"00:0d.0+900", {"wr32 00:0d.0+900 := 01000000", "wr32 00:0d.0+900 := 02000000", "wr32 00:0d.0+900 := 03000000"}},
      {"00:0d.0+a44", {"wr32 00:0d.0+a44 := 08600000"}},
  };
  for (const auto& k : cases) EXPECT_EQ(fixture::grep(r, "wr32 " + std::string(k.reg)), k.writes) << k.reg;
}

// The revisions sit on both sides of two thresholds: the fixed settings begin at 0x10 and the
// larger tail value at 0x13. The link 0 sequence above, run through program_agent_links, has no
// access to 0xB48, so this test goes through program_link_parameters to see the tail.
TEST(ProgramLinkParameters, HubRevisionGates) {
  struct Case {
    uint8_t revision;
    bool fixed_settings;
    uint32_t tail;
  };
  const Case cases[] = {{0x0F, false, 0x10}, {0x10, true, 0x10}, {0x12, true, 0x10}, {0x13, true, 0x12}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "revision " << std::hex << int(k.revision));
    fixture::Platform p;
    rig::define_functions(p);
    auto r = p.run_phase([&](LinkContext* c) {
      topology::add_hub(c, 0, {.revision = k.revision, .bus = rig::kHubBus[0]})->links[1].active = 1;
      c->selected_rate = 3;
      program_link_parameters(c);
    });
    for (unsigned off : {0xA00u, 0xA08u, 0x984u, 0x900u, 0xA40u, 0xA44u})
      EXPECT_EQ(rig::accesses_to(r, rig::at(0, 13, 1, off)).empty(), !k.fixed_settings) << std::hex << off;
    EXPECT_EQ(rig::accesses_to(r, rig::at(0, 13, 0, 0x82C)).size(), 0u);  // link 0 not active
    EXPECT_EQ(p.read32(0, 13, 1, 0xB48), k.tail);
    EXPECT_EQ(p.read32(0, 13, 1, 0x82C), 0x00802080u);
  }
}

// Two hex digits of the value move. The third from the right is 4 at rate 1 and 8 at rates 0, 2
// and 3. The last is D, A or 8 by device and revision, and for device 0x2C41 at revision 4 the
// profile decides: 2 gives D, 1 gives A. So 0x2C40 at revision 4, profile 2 and rate 1 expects
// 0x9444D.
TEST(ProgramAgentLinks, Window0ValueBySocket) {
  struct Case {
    uint16_t device_id;
    uint8_t revision;
    uint8_t link_profile;
    uint8_t rate;
    uint32_t value;
  };
  const Case cases[] = {
      {0x2C41, 4, 2, 2, 0x9484D}, {0x2C41, 4, 1, 2, 0x9484A}, {0x2C40, 4, 2, 1, 0x9444D},
      {0x2C4F, 5, 2, 3, 0x94848}, {0x2C40, 9, 0, 1, 0x94448}, {0x2C40, 3, 2, 2, 0x9484A},
      {0x2C72, 0, 0, 2, 0x94848}, {0x2C58, 5, 2, 2, 0x9484A}, {0x2C58, 5, 0, 0, 0x9484A},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.device_id << " rev " << int(k.revision) << " profile "
                                    << int(k.link_profile) << " rate " << int(k.rate));
    fixture::Platform p;
    rig::define_functions(p);
    p.host().link_profile = k.link_profile;
    auto r = p.run_phase([&](LinkContext* c) {
      topology::add_socket(c, 0, {.device_id = k.device_id, .revision = k.revision})->links[0].active = 1;
      c->selected_rate = k.rate;
      program_agent_links(c, &c->sockets[0]);
    });
    const std::vector<std::string> w = fixture::grep(r, "wr32 ff:02.1+0f4");
    // The two writes are the window-0 value and the one after select 2. No window is enabled, so
    // no window parameter write comes ahead of them and w[0] is the value under test. The assert
    // also keeps w[0] from being read out of an empty list.
    ASSERT_EQ(w.size(), 2u);
    char want[48];
    std::snprintf(want, sizeof want, "wr32 ff:02.1+0f4 := %08x", k.value);
    EXPECT_EQ(w[0], want);
  }
}

// Without a selected rate there are no options: nothing enabled, nothing
// forced into the caller's block, and one link's forcing does not reach the
// next.
TEST(ProgramLinkParameters, NoRateOptionsWithoutASelectedRate) {
  fixture::Platform p;
  rig::define_functions(p);
  for (AgentOptions& a : p.host().agent_options)
    for (LinkOptions& l : a.link_options)
      for (RateOptions& o : l.rate_options) {
        // With each option switched on and its fields full, a lookup that still reached an entry
        // would show in the registers.
        o.window_enable = 1;
        set_pairs(o.param_x, {{1, 0xFF}, {1, 0xF}, {1, 0xFF}});
        set_pairs(o.param_z, {{1, 0xFF}, {1, 0xF}, {1, 0xF}});
      }
  const std::vector<uint8_t> options_before(reinterpret_cast<const uint8_t*>(p.host().agent_options),
                                            reinterpret_cast<const uint8_t*>(p.host().agent_options + 4));
  // Bits 8..11 are a marker. If the 2 forced into pair 1 for a socket link carried over to this
  // hub link, the register would end as 0x00010200; only the 1 at bit 16 may be added.
  p.reg(0, 13, 1, 0x854, 0x00000F00);
  auto r = p.run_phase([](LinkContext* c) {
    rig::full_platform(c);
    // A link with trained cleared is still programmed as long as it is active, as the checks on
    // this function expect.
    c->hubs[0].links[1].trained = 0;
    program_link_parameters(c);
  });
  // Select 6 on a socket and select 5 on a hub precede the window parameter, so neither may appear
  // while no window is enabled.
  for (const std::string& line : fixture::grep(r, "wr32 ")) {
    EXPECT_EQ(line.find("+0e0 := 00060000"), std::string::npos) << line;
    EXPECT_EQ(line.find("+8a0 := 00050000"), std::string::npos) << line;
  }
  EXPECT_EQ(p.read32(rig::kSocketBus[0], 2, 1, 0xA4), 0u);
  EXPECT_EQ(p.read32(rig::kSocketBus[0], 2, 1, 0x9C), 0u);
  // The forced 1 and 2 reach the register even without options, though the caller's block must
  // stay as it was.
  EXPECT_EQ(p.read32(rig::kSocketBus[0], 2, 1, 0x94), 0x00010200u);
  EXPECT_EQ(p.read32(0, 13, 1, 0x854), 0x00010F00u);
  EXPECT_EQ(rig::accesses_to(r, rig::at(0, 13, 1, 0x864)).size(), 2u);  // still read and written
  const HostBlock& h = fixture::block_of(r);
  const std::vector<uint8_t> options_after(reinterpret_cast<const uint8_t*>(h.agent_options),
                                           reinterpret_cast<const uint8_t*>(h.agent_options + 4));
  EXPECT_EQ(options_after, options_before);
  EXPECT_EQ(fixture::port_bytes(r), std::vector<uint8_t>{0xA9});
  EXPECT_EQ(h.result_flags, 0x86u);
  EXPECT_EQ(h.reset_kind, 1);
}

// The option is bit 22. Starting values put zeros or ones around it, so a disturbed neighbour
// fails as well: clearing it in 0xFFFFFFFF must leave 0xFFBFFFFF.
TEST(LinkOptionBit, WritesOnlyOnChange) {
  struct Case {
    uint32_t before;
    bool set;
    bool changed;
    uint32_t after;
  };
  const Case cases[] = {
      {0x00000001, true, true, 0x00400001},
      {0x00400001, true, false, 0x00400001},
      {0xFFFFFFFF, false, true, 0xFFBFFFFF},
      {0xFFBFFFFF, false, false, 0xFFBFFFFF},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.before << (k.set ? " set" : " clear"));
    fixture::Platform p;
    rig::define_functions(p);
    p.reg(rig::kHubBus[1], 13, 0, 0x82C, k.before);
    // Starts as the opposite of the expected answer, so the check fails unless the phase assigns
    // it.
    bool changed = !k.changed;
    auto r = p.run_phase([&](LinkContext* c) {
      LinkRecord* l = &topology::add_hub(c, 1, {.bus = rig::kHubBus[1]})->links[0];
      l->active = 1;
      changed = k.set ? set_link_option_bit(l) : clear_link_option_bit(l);
    });
    EXPECT_EQ(changed, k.changed);
    EXPECT_EQ(fixture::grep(r, "wr32 ").size(), k.changed ? 1u : 0u);
    EXPECT_EQ(p.read32(rig::kHubBus[1], 13, 0, 0x82C), k.after);
  }
}

// One differing link is enough for the outcome but does not end the walk: two sockets and two hubs
// with two links each give 8 reads either way, the untrained link included. Without a write the
// flags and the reset kind stay 0.
TEST(ApplyLinkOption, OutcomeOnlyWhenABitChanged) {
  for (bool first_differs : {false, true}) {
    SCOPED_TRACE(first_differs ? "first link differs" : "all match");
    fixture::Platform p;
    rig::define_functions(p);
    // Options: on for socket links, off for hub links; registers already so.
    for (unsigned a = 0; a < 2; ++a)
      for (LinkOptions& l : p.host().agent_options[a].link_options) l.link_ctl_option = 1;
    for (uint8_t bus : rig::kSocketBus)
      for (unsigned fn : {1u, 5u}) p.reg(bus, 2, fn, 0x6C, 0x00400000);
    if (first_differs) p.reg(rig::kSocketBus[0], 2, 1, 0x6C, 0);
    auto r = p.run_phase([](LinkContext* c) {
      rig::full_platform(c);
      c->hubs[1].links[1].trained = 0;
      apply_link_option(c);
    });
    const HostBlock& h = fixture::block_of(r);
    EXPECT_EQ(fixture::grep(r, "wr32 "),
              first_differs ? std::vector<std::string>{"wr32 ff:02.1+06c := 00400000"} : std::vector<std::string>{});
    EXPECT_EQ(fixture::grep(r, "rd32 ").size(), 8u);  // every active link looked at
    EXPECT_EQ(h.result_flags, first_differs ? 0x206u : 0u);
    EXPECT_EQ(h.reset_kind, first_differs ? 1 : 0);
  }
}

}  // namespace
