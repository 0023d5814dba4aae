// The QEMU route against the native route, scenario for scenario: every
// register-file example and a set of generated platforms, each booted from
// the reset vector behind the example caller. The same post codes, the same
// ending, the same final HostBlock and the same changed registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "fuzz/harness.h"
#include "qemu/boot.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  std::string name;
  sim::Scenario scenario;
};

// Generated platforms: the fuzz seeds (every call of every example boot,
// and the register-file examples) with a few bytes changed at a fixed seed,
// the block moved into RAM where the harness put it beside the window.
std::vector<Case> generated() {
  std::vector<fs::path> seeds;
  for (const auto& e : fs::directory_iterator(FUZZ_SEEDS))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') seeds.push_back(e.path());
  std::sort(seeds.begin(), seeds.end());
  std::mt19937 rng(20261225);
  std::vector<Case> out;
  for (size_t i = 0; i < seeds.size() && out.size() < 30; i += 2) {
    std::ifstream f(seeds[i], std::ios::binary);
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (input.empty()) continue;
    for (int n = 0; n < 3; ++n) input[rng() % input.size()] = uint8_t(rng());
    sim::Scenario s = fuzz::run_input(input).scenario;
    if (qemu::inexpressible(s).rfind("host.address", 0) == 0) s.address = sim::kDefaultBlockAddress;
    if (!qemu::inexpressible(s).empty()) continue;
    std::string name = seeds[i].filename().string();
    std::replace(name.begin(), name.end(), '-', '_');
    out.push_back({"generated_" + name, std::move(s)});
  }
  return out;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> v;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(LINKINIT_SOURCE_DIR "/examples/register-file"))
      if (e.path().extension() == ".toml") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
      std::string name = p.stem().string();
      std::replace(name.begin(), name.end(), '-', '_');
      v.push_back({"example_" + name, sim::load_scenario_file(p.string())});
    }
    for (Case& c : generated()) v.push_back(std::move(c));
    return v;
  }();
  return all;
}

bool have_qemu() { return !qemu::find_qemu().empty(); }
#define REQUIRE_QEMU()                                                                                                \
  if (!have_qemu())                                                                                                   \
  GTEST_SKIP() << "qemu-system-i386 is not installed (Debian package qemu-system-x86, which scripts/setup installs):" \
                  " the QEMU route is not tested here"

class QemuRoute : public testing::TestWithParam<size_t> {};

TEST_P(QemuRoute, SameAsTheNativeRoute) {
  REQUIRE_QEMU();
  const Case& c = cases()[GetParam()];
  const qemu::Result q = qemu::run(c.scenario);
  const qemu::NativeCall n = qemu::run_native(c.scenario);
  EXPECT_EQ(qemu::first_difference(q, n), "") << q.command_line;
  EXPECT_FALSE(q.ports.empty());
  EXPECT_EQ(q.block.size(), c.scenario.block.size());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, QemuRoute, testing::Range(size_t(0), cases().size()),
                         [](const testing::TestParamInfo<size_t>& i) { return cases()[i.param].name; });

// The generated set is worth booting: it ends in each of the three ways and
// holds at least thirty platforms besides the examples.
TEST(QemuCases, GeneratedPlatformsEndEveryWay) {
  const std::vector<Case> g = generated();
  EXPECT_GE(g.size(), 30u);
  std::set<sim::Stop> ends;
  for (const Case& c : g) ends.insert(qemu::run_native(c.scenario).result.stop);
  EXPECT_EQ(ends, (std::set<sim::Stop>{sim::Stop::kRet, sim::Stop::kHlt, sim::Stop::kSpin}));
}

}  // namespace
