// One engine kept for thousands of calls, as a fault campaign keeps it: a
// call the machine ends early is replayed instruction by instruction, and
// the calls after it run at block speed again, over and over.
#include <gtest/gtest.h>

#include "emu/compare.h"
#include "emu/coverage.h"
#include "emu/emulated.h"
#include "emu/report.h"
#include "sim/report/faults.h"
#include "tests/emu/support.h"

namespace {

// Power lost in the middle of a call, at places spread over the whole boot,
// and the boot from power-on after it: each injection gives on the reused
// engine what it gives natively. Two thousand of them, each with a replay,
// is twice as many as the engine used to survive.
TEST(ReusedEngine, PowerLossCampaignMatchesTheNativeRoute) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  const sim::Scenario s = sim::load_scenario_file(emu::default_platform_path());
  sim::NativeRoute native;
  emu::EmulatedRoute emulated(img);
  sim::FaultCampaign on_native(s, native), on_emulated(s, emulated);
  const std::vector<sim::Injection> chosen =
      sim::select_injections(on_native.space(), {sim::FaultKind::kPowerLoss}, 2000);
  ASSERT_GE(chosen.size(), 2000u);
  size_t diverged = 0;
  for (const sim::Injection& inj : chosen) {
    SCOPED_TRACE(inj.id());
    const sim::InjectionResult a = on_native.run(inj), b = on_emulated.run(inj);
    ASSERT_EQ(a.outcome, b.outcome) << b.detail;
    ASSERT_EQ(a.diverged, b.diverged) << b.divergence;
    ASSERT_EQ(a.divergence, b.divergence);
    diverged += b.diverged;
  }
  // Power brings every register back to its power-on value: wherever it
  // was lost, the boot after it converges, on either route.
  EXPECT_EQ(diverged, 0u);
}

// Calls cut short at every access of a complete call, each followed by the
// complete call itself, on one engine in both counting modes: every cut call
// stops at the same event as natively and names the same instruction each
// round, and every complete call matches the native route.
TEST(ReusedEngine, CutCallsAndCompleteCallsAlternateForThousandsOfCalls) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  const sim::Scenario s =
      sim::load_scenario_file(LINKINIT_SOURCE_DIR "/examples/register-file/two-sockets-two-hubs.toml");
  auto call = [&](sim::Route& route, uint64_t limit) {
    sim::Machine m = sim::make_machine(s);
    m.set_access_limit(limit);
    return route.call(m, s.address, s.block);
  };
  sim::NativeRoute native;
  const sim::CallResult full = call(native, sim::Machine::kDefaultAccessLimit);
  ASSERT_EQ(full.stop, sim::Stop::kRet) << full.fault;
  const uint64_t accesses = full.accesses;
  ASSERT_GT(accesses, 100u);

  const struct {
    const char* mode;
    bool exact;
  } modes[] = {{"counted by block", false}, {"counted by instruction", true}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.mode);
    emu::EmulatedRoute route(img);
    route.options().exact_count = mode.exact;
    std::vector<uint32_t> fault_pc(accesses, 0);
    for (int round = 0; round < 2; ++round) {
      for (uint64_t limit = 0; limit < accesses; ++limit) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", limit " << limit);
        const sim::CallResult cut = call(route, limit);
        ASSERT_EQ(cut.stop, sim::Stop::kLimit) << cut.fault;
        ASSERT_EQ(cut.trace.size(), limit);
        ASSERT_EQ(emu::first_difference(call(native, limit), cut), "");
        const uint32_t pc = route.last_call().fault_pc;
        ASSERT_TRUE(img->contains(pc)) << cut.fault;
        if (round == 0) fault_pc[limit] = pc;
        ASSERT_EQ(pc, fault_pc[limit]) << cut.fault;
        const sim::CallResult whole = call(route, sim::Machine::kDefaultAccessLimit);
        ASSERT_EQ(emu::first_difference(full, whole), "");
        // A suite run for the image's coverage profiles every call, and a
        // profile counts by instruction whatever the mode asks for.
        ASSERT_EQ(route.last_call().exact, mode.exact || emu::suite_coverage_dir() != nullptr);
      }
    }
  }
}

}  // namespace

namespace {

// A board whose module resets the platform itself at every call (its link
// field never sets): the simulator's caller, like the example firmware,
// stops after the build's number of calls, each counted though it never
// returned, and the image under the emulator ends so as natively does.
TEST(ReusedEngine, ABoardThatResetsItselfStopsAfterTheCallerBudget) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  const sim::Scenario s = sim::load_scenario_file(LINKINIT_SOURCE_DIR "/examples/boot-loop.toml");
  sim::NativeRoute native;
  emu::EmulatedRoute emulated(img);
  for (sim::Route* route : {static_cast<sim::Route*>(&native), static_cast<sim::Route*>(&emulated)}) {
    sim::Caller caller(s, *route);
    const sim::BootReport boot = caller.boot();
    EXPECT_EQ(boot.end, sim::BootEnd::kBootLoop) << boot.why;
    ASSERT_EQ(boot.calls.size(), sim::kCallerMaxCalls);
    for (const sim::CallReport& c : boot.calls) EXPECT_EQ(c.reset, sim::ResetDone::kModule) << "call " << c.number;
  }
}

}  // namespace
