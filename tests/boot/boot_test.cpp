// Whole boots on the chip models: the calling firmware's loop over the real
// module, from the example platforms.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/codes.h"
#include "sim/engine/native.h"
#include "sim/models/chips.h"
#include "sim/models/default_platform.h"
#include "sim/run/caller.h"

#ifdef LINKINIT_HAVE_EMU
#include "emu/emulated.h"
#endif

namespace {

using sim::BootEnd;
using sim::ResetDone;

std::string example_path(const std::string& name) { return std::string(LINKINIT_SOURCE_DIR) + "/examples/" + name; }

sim::Scenario default_platform() {
  return sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName);
}

// Keeps call order. A call that did not return, such as one that halted, shows up as 0.
std::vector<uint8_t> exits(const sim::BootReport& r) {
  std::vector<uint8_t> out;
  for (const sim::CallReport& c : r.calls) out.push_back(c.exit_code);
  return out;
}

// Peeks at the machine as the last call and its reset left it.
uint32_t config(sim::Caller& c, unsigned bus, unsigned dev, unsigned fn, unsigned off) {
  return c.machine().peek_config(sim::make_bdf(bus, dev, fn), off, 4);
}

constexpr uint8_t kE8 = linkinit::exit_code::kRateChange, kE9 = linkinit::progress::kExitResetPending,
                  kEA = linkinit::progress::kComplete, kEC = linkinit::progress::kExitRunFlag0;

// Each call gets one step further: the first leaves for a rate change, the second programs
// settings that need a reset, and the third finds both in place and completes.
TEST(Boot, DefaultPlatformConvergesInThreeCalls) {
  sim::NativeRoute route;
  sim::Caller caller(default_platform(), route);
  const sim::BootReport r = caller.boot();
  ASSERT_EQ(r.end, BootEnd::kComplete) << r.why;
  EXPECT_EQ(exits(r), (std::vector<uint8_t>{kE8, kE9, kEA}));
  // Asserted, not just expected, because the lines below index the calls.
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[0].reset_kind, 2);
  EXPECT_EQ(r.calls[0].rate_result, 3);
  EXPECT_EQ(r.calls[0].reset, ResetDone::kRate);
  EXPECT_EQ(r.calls[0].hub_rate_field, 2) << "rate index 3 is hub rate field 2";
  EXPECT_EQ(r.calls[1].reset_kind, 1);
  EXPECT_EQ(r.calls[1].reset, ResetDone::kSettings);
  EXPECT_EQ(r.calls[2].reset_kind, 0);
  EXPECT_EQ(r.calls[2].rate_index, 3);
  // Bit 8, the rate change of the first call, must be gone. Had the caller not cleared the output
  // area, the value could still carry 0x100.
  EXPECT_EQ(r.calls[2].result_flags, 0x011u) << "complete, all links up, and nothing left from earlier calls";

  // Every cabled end trained at code 24, as the module programmed it.
  sim::ChipModels& chips = *caller.models();
  for (unsigned a = 0; a < sim::kAgents; ++a)
    for (unsigned l = 0; l < sim::kLinksPerAgent; ++l) {
      SCOPED_TRACE(sim::end_key({uint8_t(a), uint8_t(l)}));
      EXPECT_TRUE(chips.end({uint8_t(a), uint8_t(l)}).trained);
      EXPECT_EQ(chips.end({uint8_t(a), uint8_t(l)}).rate_code, 24);
    }
  // The sweep of socket 0's link: hub 0 reports 0x50 with no counts from
  // 0xB0 down, so the field ends two above it.
  EXPECT_EQ(config(caller, 0xFF, 2, 1, 0x9C) >> 16 & 0xFF, 0xB2u);
}

// Compares byte for byte, and binary mode keeps line endings from being translated. A change to
// either copy of the platform has to be made in the other.
TEST(Boot, DefaultPlatformIsTheExampleFile) {
  std::ifstream in(example_path("default-platform.toml"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), sim::default_platform_text());
}

// The list of eight exits relies on the default call limit, since these callers get no options.
// The leading 0 in the last row is the call in which the module halted after its own reset, so
// there was no exit code to read.
TEST(Boot, ExamplesEndAsTheirCommentsSay) {
  struct Case {
    const char* file;
    BootEnd end;
    std::vector<uint8_t> exits;
  } cases[] = {
      {"two-sockets-two-hubs.toml", BootEnd::kComplete, {kE9, kEA}},  // rates agree from power-on
      {"one-socket-one-hub.toml", BootEnd::kComplete, {kE9, kEA}},
      {"two-sockets-one-hub.toml", BootEnd::kComplete, {kE9, kEA}},
      {"strap-one-link.toml", BootEnd::kComplete, {kE9, kEA}},
      {"strap-both-links.toml", BootEnd::kBootLoop, std::vector<uint8_t>(8, kE9)},
      {"untrained-link-reset.toml", BootEnd::kComplete, {0, kE9, kEA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    sim::NativeRoute route;
    sim::Caller caller(sim::load_scenario_file(example_path(c.file)), route);
    const sim::BootReport r = caller.boot();
    EXPECT_EQ(r.end, c.end) << r.why;
    EXPECT_EQ(exits(r), c.exits);
  }
}

TEST(Boot, ConvergedPlatformCalledAgainCompletesAndAsksForNothing) {
  sim::NativeRoute route;
  sim::Caller caller(default_platform(), route);
  ASSERT_EQ(caller.boot().end, BootEnd::kComplete);
  // Taken after the boot, so an equal count at the end shows that the extra call caused no reset.
  const unsigned resets = caller.models()->resets();
  const sim::CallReport again = caller.call();
  EXPECT_EQ(again.result.stop, sim::Stop::kRet);
  EXPECT_EQ(again.exit_code, kEA);
  EXPECT_EQ(again.reset_kind, 0);
  EXPECT_EQ(again.reset, ResetDone::kNone);
  // The output area was not cleared after the completed call, as no reset followed it, yet the
  // flags come out the same.
  EXPECT_EQ(again.result_flags, 0x011u);
  EXPECT_EQ(caller.models()->resets(), resets);
}

// The options are a limit of five calls, output kept, and no trace.
TEST(Boot, CallerThatKeepsTheOutputAreaGetsEarlyExits) {
  sim::NativeRoute route;
  sim::Caller caller(default_platform(), route, sim::CallerOptions{5, true, false});
  const sim::BootReport r = caller.boot();
  EXPECT_EQ(r.end, BootEnd::kBootLoop);
  // The first call's rate-change bit stays in the output area, so every
  // later call leaves right after the pre-reset phase and never reaches the
  // post-reset phase, even once all its links are up.
  EXPECT_EQ(exits(r), std::vector<uint8_t>(5, kE8));
  ASSERT_EQ(r.calls.size(), 5u);
  for (const sim::CallReport& c : r.calls) {
    SCOPED_TRACE(c.number);
    EXPECT_NE(c.result_flags & linkinit::outcome_bit::kRateChange, 0u);
    bool after_reset = false;
    // Looks through all port writes of the call, as the post-reset code could appear anywhere
    // among them.
    for (const sim::PortWrite& p : c.result.ports) after_reset |= p.value == linkinit::progress::kAfterReset;
    EXPECT_FALSE(after_reset);
  }
  // The third call has its links up and still leaves with the rate-change exit, so the stale bit
  // decides and not the state of the links.
  EXPECT_NE(r.calls[2].result_flags & linkinit::outcome_bit::kAllLinksUp, 0u);
  EXPECT_EQ(r.calls[3].reset, ResetDone::kSettings);
  // The fifth call is the last one allowed, so its request is recorded but not carried out.
  EXPECT_EQ(r.calls[4].reset, ResetDone::kNotDone);
}

// Each platform must halt in its first call, with the same code in the report, the register and
// the last port write.
TEST(Boot, FatalExamplesHaltWithTheirCode) {
  struct Case {
    const char* file;
    uint8_t major, minor;
  } cases[] = {
      {"fatal-strap-socket-missing.toml", 0xE0, 0}, {"fatal-socket-link-missing.toml", 0xE1, 2},
      {"fatal-hub-link-missing.toml", 0xE1, 3},     {"fatal-socket-node-unmatched.toml", 0xE1, 4},
      {"fatal-no-peer-report.toml", 0xE1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    sim::NativeRoute route;
    sim::Caller caller(sim::load_scenario_file(example_path(c.file)), route);
    const sim::BootReport r = caller.boot();
    ASSERT_EQ(r.end, BootEnd::kFatalHalt) << r.why;
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].result.stop, sim::Stop::kSpin);
    // The upper half holds major and minor together: 0xE1 and 2 are compared as 0xE102.
    EXPECT_EQ(r.calls[0].fatal_history >> 16, uint32_t(c.major) << 8 | c.minor);
    EXPECT_EQ(config(caller, 0, 20, 1, 0xA0) >> 16, uint32_t(c.major) << 8 | c.minor);
    EXPECT_EQ(r.fatal_major, c.major);
    EXPECT_EQ(r.fatal_minor, c.minor);
    // back() on an empty list is undefined, so this has to stop the test first.
    ASSERT_FALSE(r.calls[0].result.ports.empty());
    EXPECT_EQ(r.calls[0].result.ports.back().value, c.major);
  }
}

// Uses call() for the first step so that the registers can be checked before the boot goes on.
TEST(Boot, UntrainedLinksResetOnceThroughTheModuleThenConverge) {
  sim::NativeRoute route;
  sim::Caller caller(sim::load_scenario_file(example_path("untrained-link-reset.toml")), route);
  const sim::CallReport first = caller.call();
  EXPECT_EQ(first.result.stop, sim::Stop::kHlt);
  EXPECT_EQ(first.reset, ResetDone::kModule);
  EXPECT_EQ(caller.models()->module_resets(), 1u);
  // Bits 0..6 (0x0A) moved into the field, bit 15 set.
  EXPECT_EQ(config(caller, 0xFF, 0, 0, 0xC0), 0x00008A00u);
  EXPECT_EQ(config(caller, 0xFE, 0, 0, 0xC0), 0x00008A00u);
  // Continues on the same machine and block. The call limit starts afresh, but the call numbers
  // run on, so these are calls 2 and 3.
  const sim::BootReport rest = caller.boot();
  EXPECT_EQ(rest.end, BootEnd::kComplete) << rest.why;
  EXPECT_EQ(exits(rest), (std::vector<uint8_t>{kE9, kEA}));
  // Still one, so the later resets came from the caller and not from the module.
  EXPECT_EQ(caller.models()->module_resets(), 1u);
}

TEST(Boot, LinkFieldThatStaysUnsetIsABootLoop) {
  sim::NativeRoute route;
  sim::Caller caller(sim::load_scenario_file(example_path("boot-loop.toml")), route, sim::CallerOptions{4});
  const sim::BootReport r = caller.boot();
  EXPECT_EQ(r.end, BootEnd::kBootLoop);
  ASSERT_EQ(r.calls.size(), 4u);
  // Holds for the fourth call too: the limit holds back the caller's reset, while the module has
  // already done its own before it halts.
  for (const sim::CallReport& c : r.calls) EXPECT_EQ(c.reset, ResetDone::kModule);
  EXPECT_EQ(caller.models()->module_resets(), 4u);
  // The shift binds tighter than the mask, so this reads bits 8 to 14; a register of 0x8A00 would
  // give 0x0A.
  EXPECT_EQ(config(caller, 0xFE, 0, 0, 0xC0) >> 8 & 0x7F, 0u);
}

TEST(Boot, RunFlagStopWithoutAResetEndsTheBoot) {
  sim::Scenario s = default_platform();
  // Must be set before the Caller is made, because the Caller takes its own copies of the block.
  s.host().run_flags = linkinit::kRunFlagStopAfterPostReset;
  sim::NativeRoute route;
  sim::Caller caller(s, route);
  const sim::BootReport r = caller.boot();
  EXPECT_EQ(r.end, BootEnd::kStopped) << r.why;
  // The rate change is still handled first, as that exit comes before the flag is looked at. The
  // second call stops on the flag but asks for a reset, so the boot goes on; the third asks for
  // none and ends it.
  EXPECT_EQ(exits(r), (std::vector<uint8_t>{kE8, kEC, kEC}));
  EXPECT_EQ(r.calls.back().reset_kind, 0);
}

#ifdef LINKINIT_HAVE_EMU
// Both callers have a machine of their own, built from the same scenario, so neither run can
// affect the other. Tracing is on because the traces are compared.
TEST(Boot, EmulatedRouteBootsTheDefaultPlatformAsTheNativeOneDoes) {
  std::string why;
  auto image = emu::default_image(&why);
  // Without an image there is nothing to emulate, so the test is skipped with the reason and does
  // not fail.
  if (!image) GTEST_SKIP() << why;
  emu::EmulatedRoute emulated(image);
  sim::NativeRoute native;
  sim::Caller a(default_platform(), native, sim::CallerOptions{8, false, true});
  sim::Caller b(default_platform(), emulated, sim::CallerOptions{8, false, true});
  const sim::BootReport ra = a.boot(), rb = b.boot();
  ASSERT_EQ(rb.end, BootEnd::kComplete) << rb.why;
  // Equal counts are needed before the loop uses one index for both lists.
  ASSERT_EQ(ra.calls.size(), rb.calls.size());
  for (size_t i = 0; i < ra.calls.size(); ++i) {
    SCOPED_TRACE(i + 1);
    // Compared call by call, so a difference is reported with the number of the call where it
    // appears, even if the boots end alike.
    EXPECT_EQ(ra.calls[i].result.trace, rb.calls[i].result.trace);
    EXPECT_EQ(ra.calls[i].result.block, rb.calls[i].result.block);
  }
}
#endif

}  // namespace
