// The fuzz harness: an input's platform written as a scenario file replays
// to the same call, and the input made from a scenario starts where the
// scenario does.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "fuzz/harness.h"
#include "tests/support/fixture.h"

namespace {

// Builds a fresh machine from the scenario alone, so nothing the fuzz run left in its own machine
// can reach the second call.
sim::CallResult replay(const sim::Scenario& s) {
  sim::Machine m = sim::make_machine(s);
  sim::NativeRoute route;
  return route.call(m, s.address, s.block);
}

TEST(FuzzHarness, AnInputsScenarioFileReplaysToTheSameCall) {
  std::mt19937 rng(7);
  // Starts with one empty input, so the loop below covers sizes 0, 40, 800, 1200 and 3000.
  std::vector<std::vector<uint8_t>> inputs = {{}};
  for (size_t n : {40, 800, 1200, 3000}) {
    std::vector<uint8_t> in(n);
    for (uint8_t& b : in) b = uint8_t(rng());
    // Every function present, so that the registers come from the input.
    if (n > 60)
      for (size_t i = 32; i < 50; ++i) in[i] = 0xFF;
    // The seed is fixed and the generator's output is set by the C++ standard, so a failing size
    // fails again with the same bytes.
    inputs.push_back(in);
  }
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.size());
    const fuzz::Run r = fuzz::run_input(in);
    const sim::Scenario s = sim::parse_scenario(fuzz::scenario_toml(r.scenario), "replayed.toml");
    const sim::CallResult again = replay(s);
    EXPECT_EQ(fixture::lines(again), fixture::lines(r.result));
    EXPECT_EQ(again.block, r.result.block);
    // Guards against an empty pass: two calls that did almost nothing would also compare equal.
    EXPECT_GT(r.result.trace.size(), 3u);
  }
}

// Each of the block's places keeps the layout and replays from its file.
TEST(FuzzHarness, EveryPlaceOfTheBlockIsAValidLayout) {
  std::set<uint32_t> addresses;
  for (unsigned place = 0; place < 8; ++place) {
    std::vector<uint8_t> in(1200, 0);
    // The shift binds before the or, so place lands in bits 4 to 6 above a constant low nibble:
    // place 3 gives 0x39.
    in[0] = uint8_t(0x09 | place << 4);
    for (size_t i = 32; i < 50; ++i) in[i] = 0xFF;
    const fuzz::Run r = fuzz::run_input(in);
    SCOPED_TRACE(r.scenario.address);
    addresses.insert(r.scenario.address);
    EXPECT_EQ(sim::check_layout(r.scenario), "");
    EXPECT_TRUE(r.violations.empty());
    const sim::Scenario s = sim::parse_scenario(fuzz::scenario_toml(r.scenario), "placed.toml");
    EXPECT_EQ(s.address, r.scenario.address);
    EXPECT_EQ(fixture::lines(replay(s)), fixture::lines(r.result));
    EXPECT_EQ(fixture::block_of(r.result).context.host, r.scenario.address);
  }
  // A set drops duplicates, so eight entries mean that no two places gave the same address.
  EXPECT_EQ(addresses.size(), 8u);
}

TEST(FuzzHarness, TheInputOfAScenarioStartsWhereItStarts) {
  fixture::Platform p;
  p.host().top_bus = 0x7F;
  p.host().requested_rate = 22;
  p.host().run_flags = 1;
  p.host().result_flags = 0x100;
  p.host().agent_options[1].port_a_link = 1;
  // These indices are past the first entry at several levels; an option lost on the way into the
  // input shows up in the block comparison at the end.
  p.host().agent_options[2].link_options[1].rate_options[2].param_z[1] = {1, 0x33};
  p.scenario.cpu.apic_id = 0x01000000;
  p.scenario.cpu.cpuid_b_1 = {1, 0, 0, 0};
  p.reg(0, 20, 0, 0x000, 0x1A2B7A7A).reg(0, 20, 0, 0x160, 0x0000FFFF).reg(0, 20, 1, 0x09C, 0);
  p.reg(0, 20, 2, 0x0D4, 0x00000C00);
  p.reg(0x7F, 0, 0, 0x000, 0x2C417A7A).reg(0x7E, 0, 0, 0x000, 0x2C417A7A);
  p.reg(0x7F, 2, 1, 0x050, 0x18160C0C).reg(0, 13, 0, 0x000, 1);

  // The input is made before p.run(), so it describes the platform as it stood before the direct
  // call.
  const fuzz::Run r = fuzz::run_input(fuzz::input_for(p.scenario));
  const sim::CallResult direct = p.run();
  EXPECT_EQ(fixture::lines(r.result), fixture::lines(direct));
  EXPECT_EQ(r.result.block, direct.block);
  EXPECT_TRUE(r.violations.empty());
}

}  // namespace
