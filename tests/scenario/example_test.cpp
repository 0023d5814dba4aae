// The bundled minimal platform, read from its file, runs every phase.
#include <gtest/gtest.h>

#include "sim/engine/native.h"
#include "sim/input/scenario.h"
#include "tests/support/fixture.h"

namespace {

TEST(BundledScenario, MinimalPlatformRunsToCompletion) {
  const sim::Scenario s = sim::load_scenario_file(LINKINIT_SOURCE_DIR "/examples/register-file/minimal.toml");
  sim::Machine m = sim::make_machine(s);
  const sim::CallResult r = sim::NativeRoute().call(m, s.address, s.block);
  const std::vector<std::string> l = fixture::lines(r);
  // Must stop the test on a short trace: with fewer than three lines, l.size() - 3 would wrap
  // round and index far outside the vector.
  ASSERT_GE(l.size(), 5u);
  EXPECT_EQ(l[0], "rd32 00:14.1+0a8 = 00000000");
  EXPECT_EQ(l[1], "wr32 00:14.1+0a8 := 01700000");
  EXPECT_EQ(l[2], "out8 0080 := a0");
  // The last three lines are counted from the end, so the number of accesses the phases make in
  // between does not matter.
  EXPECT_EQ(l[l.size() - 3], "out8 0080 := ea");
  EXPECT_EQ(l[l.size() - 2], "wr32 00:14.1+09c := ea000000");
  EXPECT_EQ(l.back(), "ret");
  const linkinit::HostBlock& h = fixture::block_of(r);
  EXPECT_EQ(h.result_flags & 1u, 1u);
  EXPECT_EQ(h.rate_index, 255);
}

}  // namespace
