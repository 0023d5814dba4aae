// Platforms no one wrote by hand, each called on both routes: the fuzz
// harness's reading of random bytes, and of the seeds it makes from every
// call of every example boot with a few bytes changed (a fixed seed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "emu/compare.h"
#include "emu/emulated.h"
#include "fuzz/harness.h"
#include "sim/report/contract.h"
#include "tests/emu/support.h"
#include "tests/support/fixture.h"

namespace {

TEST(Equivalence, GeneratedPlatformsOnBothRoutes) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  emu::EmulatedRoute route(img);
  const auto all = emutest::generated_inputs();
  ASSERT_GT(all.size(), 150u) << "no seeds in " << FUZZ_SEEDS;
  std::set<uint8_t> last_progress;
  for (size_t i = 0; i < all.size(); ++i) {
    const sim::Scenario s = fuzz::run_input(all[i]).scenario;
    sim::Machine a = sim::make_machine(s), b = sim::make_machine(s);
    a.set_access_limit(sim::kCallAccessBudget + 1);
    b.set_access_limit(sim::kCallAccessBudget + 1);
    const sim::CallResult native = sim::NativeRoute().call(a, s.address, s.block);
    const sim::CallResult emulated = route.call(b, s.address, s.block);
    const std::vector<uint8_t> post = fixture::port_bytes(native);
    if (!post.empty()) last_progress.insert(post.back());
    EXPECT_EQ(emu::first_difference(native, emulated), "") << "input " << i << ":\n" << fuzz::scenario_toml(s);
  }
  // The inputs reach the complete run as well as early exits and fatal halts.
  EXPECT_TRUE(last_progress.count(0xEA));
  EXPECT_GE(last_progress.size(), 4u);
}

}  // namespace
