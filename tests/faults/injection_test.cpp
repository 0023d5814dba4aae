// Fault injection: the machine's faults land on the access they are armed
// for and nowhere else, and a campaign over every example classifies each
// injection the same way every time.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "sim/models/chips.h"
#include "sim/models/default_platform.h"
#include "sim/names/describe.h"
#include "sim/report/contract.h"
#include "sim/report/faults.h"
#include "sim/run/caller.h"
#include "tests/support/fixture.h"

namespace {

// A register file where the module's first reads are the hub's identity
// and scratch registers: enough to see single accesses change.
fixture::Platform small_platform() {
  fixture::Platform p;
  p.reg(0, 20, 0, 0x000, 0x1A2B7A7A);
  p.reg(0, 20, 1, 0x09C, 0);
  p.reg(0xFF, 0, 0, 0x000, 0x2C417A7A);
  return p;
}

TEST(Injection, EachFaultHitsOnlyItsAccess) {
  fixture::Platform clean_p = small_platform();
  sim::NativeRoute route;
  clean_p.machine().set_tracing(true);
  const sim::CallResult clean = route.call(clean_p.machine(), clean_p.scenario.address, clean_p.scenario.block);
  // The first configuration read and the first configuration write of the call.
  size_t read = 0, write = 0;
  while (clean.trace[read].kind != sim::Event::kCfgRead) ++read;
  while (clean.trace[write].kind != sim::Event::kCfgWrite) ++write;
  const uint32_t read_value = uint32_t(clean.trace[read].value);
  const unsigned width = clean.trace[read].width;
  const uint32_t ones = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;

  const struct {
    const char* name;
    sim::InjectedFault fault;
    size_t at;          // trace index of the access hit
    uint64_t expected;  // the value the trace shows there
  } cases[] = {
      {"read all ones", {sim::InjectedFault::kReadAllOnes, read + 1, 0}, read, ones},
      {"read bit 3 flipped", {sim::InjectedFault::kReadBitFlip, read + 1, 3}, read, read_value ^ 8u},
      {"write lost, still on the bus", {sim::InjectedFault::kWriteLost, write + 1, 0}, write, clean.trace[write].value},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::Platform p = small_platform();
    p.machine().set_tracing(true);
    p.machine().inject(c.fault);
    const sim::CallResult r = route.call(p.machine(), p.scenario.address, p.scenario.block);
    EXPECT_TRUE(p.machine().fault_fired());
    ASSERT_GT(r.trace.size(), c.at);
    EXPECT_EQ(r.trace[c.at].value, c.expected);
    for (size_t i = 0; i < c.at; ++i) EXPECT_EQ(r.trace[i], clean.trace[i]) << "access " << i + 1 << " changed";
  }

  // The lost write never reaches the register.
  {
    fixture::Platform p = small_platform();
    const sim::Event& w = clean.trace[write];
    const uint32_t before = p.machine().peek_config(w.bdf, w.off, w.width / 8);
    p.machine().inject({sim::InjectedFault::kWriteLost, write + 1, 0});
    p.machine().set_access_limit(write + 1);  // stop right after it
    route.call(p.machine(), p.scenario.address, p.scenario.block);
    EXPECT_EQ(p.machine().peek_config(w.bdf, w.off, w.width / 8), before);
  }
  // Power lost before access 5: four accesses happen, the call ends in a fault.
  {
    fixture::Platform p = small_platform();
    p.machine().set_tracing(true);
    p.machine().inject({sim::InjectedFault::kPowerLoss, 5, 0});
    const sim::CallResult r = route.call(p.machine(), p.scenario.address, p.scenario.block);
    EXPECT_EQ(r.stop, sim::Stop::kFault);
    EXPECT_EQ(r.fault, "power lost before hardware access 5");
    EXPECT_EQ(r.trace, std::vector<sim::Event>(clean.trace.begin(), clean.trace.begin() + 4));
  }
}

std::vector<std::string> scenario_files() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(std::string(LINKINIT_SOURCE_DIR) + "/examples"))
    if (e.path().extension() == ".toml") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The default platform and every example, a few injections of each kind: a
// boot ends within its budget whatever the fault, and every failure and
// every end comes out the same when the injection runs again.
TEST(Injection, CampaignOnEveryExampleIsRepeatable) {
  std::vector<sim::Scenario> scenarios;
  scenarios.push_back(sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName));
  for (const std::string& f : scenario_files()) {
    sim::Scenario s = sim::load_scenario_file(f);
    if (s.platform) scenarios.push_back(std::move(s));  // faults need the chip models
  }
  ASSERT_GE(scenarios.size(), 14u);
  for (const sim::Scenario& s : scenarios) {
    SCOPED_TRACE(s.source);
    sim::NativeRoute route;
    sim::FaultCampaign campaign(s, route);
    const std::vector<sim::Injection> chosen = sim::select_injections(campaign.space(), {}, 4);
    ASSERT_FALSE(chosen.empty());
    std::set<sim::FaultKind> kinds;
    for (const sim::Injection& inj : chosen) {
      SCOPED_TRACE(inj.id());
      kinds.insert(inj.kind);
      sim::Injection parsed;
      ASSERT_TRUE(sim::parse_injection(inj.id(), parsed));
      EXPECT_EQ(parsed.id(), inj.id());
      const sim::InjectionResult a = campaign.run(inj), b = campaign.run(inj);
      EXPECT_NE(a.outcome, sim::FaultOutcome::kHang) << a.detail;
      EXPECT_EQ(a.outcome, b.outcome);
      EXPECT_EQ(a.detail, b.detail);
      EXPECT_EQ(a.divergence, b.divergence);
      if (a.outcome == sim::FaultOutcome::kFatal) {
        EXPECT_TRUE(sim::is_fatal_major(a.fatal_major)) << int(a.fatal_major);
      }
    }
    EXPECT_TRUE(kinds.count(sim::FaultKind::kReadAllOnes) && kinds.count(sim::FaultKind::kWriteLost) &&
                kinds.count(sim::FaultKind::kPowerLoss));
  }
}

// Faults that leave no trace on the platform: a link that drops training
// and a reset that does not happen both end in a complete boot, and the
// clean boot after them reaches the configuration of one without them.
TEST(Injection, TransientFaultsOfTheDefaultPlatformConverge) {
  const sim::Scenario s = sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName);
  sim::NativeRoute route;
  sim::FaultCampaign campaign(s, route);
  ASSERT_EQ(campaign.reference().end, sim::BootEnd::kComplete);
  unsigned n = 0;
  for (const sim::Injection& inj :
       sim::select_injections(campaign.space(), {sim::FaultKind::kLinkDrop, sim::FaultKind::kResetLost}, 0)) {
    SCOPED_TRACE(inj.describe());
    const sim::InjectionResult r = campaign.run(inj);
    EXPECT_EQ(r.outcome, sim::FaultOutcome::kComplete) << r.detail;
    EXPECT_FALSE(r.diverged) << r.divergence;
    ++n;
  }
  EXPECT_EQ(n, 2u + 2u * 4u) << "two resets; four links, before calls 2 and 3";
}

// What two single faults do. A flipped bit in hub 1's peer report makes it
// name socket 0, whose link is then joined to hub 1 as well: hub 0's link
// keeps pointing at it, a later pairing the contract allows, and the boot
// completes. A lost write of the reset control register leaves the
// processor halted with no reset to come: the board hangs.
TEST(Injection, SingleFaultsEndAsTheyShould) {
  const struct {
    const char* scenario;
    const char* injection;
    const char* event;
    sim::FaultOutcome outcome;
    const char* detail;
  } cases[] = {
      {"default-platform.toml", "read-flip:1:214:21", "rd32 80:10.0+0d4 = 00000100", sim::FaultOutcome::kComplete, ""},
      {"untrained-link-reset.toml", "write-lost:1:207", "wr32 00:14.2+0cc := 00000400", sim::FaultOutcome::kHang,
       "call 1 halted the processor without resetting the platform"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.injection);
    const sim::Scenario s = sim::load_scenario_file(std::string(LINKINIT_SOURCE_DIR) + "/examples/" + c.scenario);
    sim::NativeRoute route;
    sim::FaultCampaign campaign(s, route);
    sim::Injection inj;
    ASSERT_TRUE(sim::parse_injection(c.injection, inj));
    bool found = false;
    for (const sim::Injection& each : campaign.space())
      if (each.id() == inj.id()) inj = each, found = true;
    ASSERT_TRUE(found);
    EXPECT_EQ(inj.event, c.event);
    const sim::InjectionResult r = campaign.run(inj);
    EXPECT_EQ(r.outcome, c.outcome) << r.detail;
    EXPECT_EQ(r.detail, c.detail);
  }
}

// Shards split the selection into disjoint parts that together are the
// whole, whatever the count.
TEST(Injection, ShardsPartitionTheSelection) {
  const sim::Scenario s = sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName);
  sim::NativeRoute route;
  sim::FaultCampaign campaign(s, route);
  const std::vector<sim::Injection> all = sim::select_injections(campaign.space(), {}, 50);
  EXPECT_EQ(all.size(), 50u * 4 + 2 + 8);
  for (unsigned count : {1u, 3u, 7u}) {
    std::multiset<std::string> seen;
    for (unsigned k = 0; k < count; ++k)
      for (const sim::Injection& inj : sim::select_injections(campaign.space(), {}, 50, k, count))
        seen.insert(inj.id());
    std::multiset<std::string> want;
    for (const sim::Injection& inj : all) want.insert(inj.id());
    EXPECT_EQ(seen, want) << count << " shards";
  }
}

}  // namespace

namespace {

// A restart (a warm reset): the caller starts a new boot on the scenario's
// block, the platform resets with its registers as they were, and the boot
// that follows ends as a first boot does.
TEST(Injection, RestartStartsANewBootOnTheRegistersAsTheyWere) {
  const sim::Scenario s = sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName);
  sim::NativeRoute route;
  sim::Caller caller(s, route);
  caller.call();  // call 1 asks for a rate reset and gets it
  const unsigned resets = caller.models()->resets();
  const uint32_t written = caller.machine().peek_config(sim::make_bdf(0, 20, 1), 0x9C, 4);
  ASSERT_NE(caller.block(), s.block);
  caller.restart();
  EXPECT_EQ(caller.calls_made(), 0u);
  EXPECT_EQ(caller.block(), s.block);
  EXPECT_EQ(caller.models()->resets(), resets + 1);
  EXPECT_EQ(caller.machine().peek_config(sim::make_bdf(0, 20, 1), 0x9C, 4), written) << "registers kept";
  const sim::BootReport again = caller.boot();
  EXPECT_EQ(again.end, sim::BootEnd::kComplete) << again.why;
  EXPECT_EQ(again.calls.front().number, 1u);
}

// Power coming back after it was lost: every register returns to its
// power-on value, the hubs' rate field the caller set among them, and the
// boot that follows is a first boot to the access.
TEST(Injection, PowerOnStartsFromPowerOnValues) {
  const sim::Scenario s = sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName);
  sim::NativeRoute route;
  sim::Caller fresh(s, route, {8, false, true});
  const sim::BootReport first = fresh.boot();
  ASSERT_EQ(first.end, sim::BootEnd::kComplete) << first.why;

  sim::Caller caller(s, route, {8, false, true});
  caller.call();  // a rate reset: the hubs' rate field set, the scratch register written
  caller.call();
  const sim::Bdf scratch = sim::make_bdf(0, 20, 1), hub_control = sim::make_bdf(0, 20, 2);
  const sim::Machine before(sim::make_machine(s));
  ASSERT_NE(caller.machine().peek_config(scratch, 0x9C, 4), before.regs().read32(scratch, 0x9C));
  ASSERT_NE(caller.machine().peek_config(hub_control, 0xD0, 4), before.regs().read32(hub_control, 0xD0));
  caller.power_on();
  EXPECT_EQ(caller.calls_made(), 0u);
  EXPECT_EQ(caller.block(), s.block);
  for (sim::Bdf bdf : before.regs().functions())
    for (unsigned off = 0; off < sim::RegisterFile::kFunctionSize; off += 4)
      ASSERT_EQ(caller.machine().regs().read32(bdf, off), before.regs().read32(bdf, off))
          << std::hex << bdf << "+" << off;
  const sim::BootReport again = caller.boot();
  ASSERT_EQ(again.calls.size(), first.calls.size());
  for (size_t k = 0; k < first.calls.size(); ++k)
    EXPECT_EQ(again.calls[k].result.trace, first.calls[k].result.trace) << "call " << k + 1;
}

// Power lost anywhere in a boot: the boot after power comes back ends as a
// boot without the fault does and leaves the same platform, on the default
// platform and on one with a hub less.
TEST(Injection, PowerLossConverges) {
  for (const char* file : {"", "two-sockets-one-hub.toml"}) {
    SCOPED_TRACE(*file ? file : "default platform");
    const sim::Scenario s = *file ? sim::load_scenario_file(std::string(LINKINIT_SOURCE_DIR) + "/examples/" + file)
                                  : sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName);
    sim::NativeRoute route;
    sim::FaultCampaign campaign(s, route);
    const std::vector<sim::Injection> all = sim::select_injections(campaign.space(), {sim::FaultKind::kPowerLoss}, 0);
    ASSERT_GT(all.size(), 1000u);
    for (const sim::Injection& inj : all) {
      const sim::InjectionResult r = campaign.run(inj);
      ASSERT_EQ(r.outcome, sim::fault_outcome_of(campaign.reference().end)) << inj.describe() << ": " << r.detail;
      ASSERT_FALSE(r.diverged) << inj.describe() << ": " << r.divergence;
    }
  }
}

// Why a boot leaves the platform changed, one injection of each cause.
TEST(Injection, DivergencesNameTheirCause) {
  const struct {
    const char* injection;
    sim::DivergenceCause cause;
    const char* says;
  } cases[] = {
      {"read-ones:1:160", sim::DivergenceCause::kWrittenBack,
       "written back: call 1, access 161 (wr32 00:0d.0+820 := ffff0000) wrote the faulted read into 00:0d.0+820 "
       "(I/O hub 0 link 0: phy status), 00000000 without the fault: bits ffff0000 differ; after it, a restart and a "
       "clean boot 00:0d.0+820 (I/O hub 0 link 0: phy status) holds ffff0000; after a boot without the fault, a "
       "restart and a clean boot 00000000"},
      {"write-lost:2:347", sim::DivergenceCause::kWriteLost,
       "write lost: the write never reached ff:02.1+0e0 (socket 0 link 0: parameter window select), and no later "
       "write"},
      {"read-ones:2:8", sim::DivergenceCause::kOtherPath,
       "other path: call 3 returned at e9, platform reset for the programmed settings (reset_kind 1); without the "
       "fault it returned at ea; after it, a restart and a clean boot 00:11.0+0c4"},
      {"read-ones:3:8", sim::DivergenceCause::kOtherPath,
       "other path: the calls ended as without the fault, but call 3 went another way at access 8: rd8 "
       "00:14.0+160 = ff, without the fault rd8 00:14.0+160 = 80"},
  };
  const sim::Scenario s = sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName);
  sim::NativeRoute route;
  sim::FaultCampaign campaign(s, route);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.injection);
    sim::Injection inj;
    ASSERT_TRUE(sim::parse_injection(c.injection, inj));
    const sim::InjectionResult r = campaign.run(inj);
    ASSERT_TRUE(r.diverged);
    EXPECT_EQ(r.cause, c.cause);
    EXPECT_EQ(r.divergence.rfind(c.says, 0), 0u) << r.divergence;
  }
}

// On a board that loops without any fault, a boot that loops is the
// board's, not the fault's; one that completes or halts is the fault's.
TEST(Injection, EndsOfTheBoardItselfAreCountedApart) {
  const sim::Scenario s = sim::load_scenario_file(std::string(LINKINIT_SOURCE_DIR) + "/examples/boot-loop.toml");
  sim::NativeRoute route;
  sim::FaultCampaign campaign(s, route);
  ASSERT_EQ(campaign.reference_outcome(), sim::FaultOutcome::kBootLoop);
  sim::FaultTally tally;
  for (const sim::Injection& inj : sim::select_injections(campaign.space(), {}, 30)) {
    const sim::InjectionResult r = campaign.run(inj);
    EXPECT_EQ(r.as_reference, r.outcome == sim::FaultOutcome::kBootLoop) << inj.describe();
    tally.add(r);
  }
  uint64_t loops = 0, own = 0;
  for (const auto& [kind, row] : tally.counts)
    loops += row.count(sim::FaultOutcome::kBootLoop) ? row.at(sim::FaultOutcome::kBootLoop) : 0;
  for (const auto& [kind, n] : tally.as_reference) own += n;
  ASSERT_GT(loops, 0u);
  EXPECT_EQ(own, loops);
  // The table moves them out of the boot loop column into their own.
  const std::string table = sim::format_fault_table(tally, sim::FaultOutcome::kBootLoop);
  const std::string head = table.substr(0, table.find('\n'));
  const std::string last = table.substr(table.rfind('\n', table.size() - 2) + 1);
  auto column = [&](const std::string& line, const std::string& name) {
    // Columns are right-aligned under their heading.
    const size_t end = head.find(name) + name.size();
    const size_t start = line.find_last_of(' ', end - 1) + 1;
    return line.substr(start, end - start);
  };
  EXPECT_EQ(column(last, "boot loop"), "0");
  EXPECT_EQ(column(last, "as clean boot"), std::to_string(own));
}

}  // namespace
