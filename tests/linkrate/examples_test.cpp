// The bundled register-file platforms of the pre-reset phase, run as whole
// calls: the path of the rate decision, the programming for the next reset
// with the socket ports, and the sweep on revision-0x13 hubs.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/input/scenario.h"
#include "tests/support/fixture.h"

namespace {

struct ExampleRun {
  sim::CallResult result;
  sim::Machine machine;
};

ExampleRun run_example(const std::string& file) {
  const std::string path = std::string(LINKINIT_SOURCE_DIR) + "/examples/register-file/" + file;
  sim::Scenario s = sim::load_scenario_file(path);
  sim::Machine m = sim::make_machine(s);
  sim::NativeRoute route;
  sim::CallResult r = route.call(m, s.address, s.block);
  return ExampleRun{std::move(r), std::move(m)};
}

// Trace lines from the post port byte `from` up to, not including, `to`.
std::vector<std::string> section(const sim::CallResult& r, uint8_t from, uint8_t to) {
  char a[24], b[24];
  std::snprintf(a, sizeof a, "out8 0080 := %02x", from);
  std::snprintf(b, sizeof b, "out8 0080 := %02x", to);
  const std::vector<std::string> all = fixture::lines(r);
  auto begin = std::find(all.begin(), all.end(), a);
  auto end = std::find(begin, all.end(), b);
  return std::vector<std::string>(begin, end);
}

// Status byte 2 values under progress code 0xA5, in order.
std::vector<uint8_t> decision_path(const sim::CallResult& r) {
  std::vector<uint8_t> out;
  for (uint32_t v : fixture::progress_writes(r)) {
    if ((v >> 24) != 0xA5) continue;
    const uint8_t b = uint8_t(v >> 16);
    if (out.empty() || out.back() != b) out.push_back(b);
  }
  return out;
}

uint32_t reg(ExampleRun& run, unsigned bus, unsigned dev, unsigned fn, unsigned off) {
  return run.machine.regs().read32(sim::make_bdf(bus, dev, fn), off);
}

struct RateExample {
  const char* file;
  std::vector<uint8_t> ports;  // from 0xA6 on
  std::vector<uint8_t> path;   // status byte 2 under 0xA5, exit code included
  uint8_t selected_rate;
  int rate_result;  // -1: none
  uint32_t target_code;
};

const RateExample kRateExamples[] = {
    {.file = "rate-hubs-disagree.toml",
     .ports = {0xA6, 0xA5},
     .path = {0, 1, 2, 0xE8},
     .selected_rate = 0,
     .rate_result = 1,
     .target_code = 0},
    {.file = "rate-no-socket-limit-accept.toml",
     .ports = {0xA6, 0xA5, 0xA7, 0xA9, 0xA8, 0xAA, 0xE9},
     .path = {0, 1, 3, 4, 5},
     .selected_rate = 3,
     .rate_result = -1,
     .target_code = 24},
    {.file = "rate-no-socket-limit-change.toml",
     .ports = {0xA6, 0xA5},
     .path = {0, 1, 3, 4, 6, 0xE8},
     .selected_rate = 0,
     .rate_result = 2,
     .target_code = 0},
    {.file = "rate-accept-program-links.toml",
     .ports = {0xA6, 0xA5, 0xA7, 0xA9, 0xA8, 0xAA, 0xE9},
     .path = {0, 1, 3, 7, 8},
     .selected_rate = 3,
     .rate_result = -1,
     .target_code = 24},
    {.file = "rate-change.toml",
     .ports = {0xA6, 0xA5},
     .path = {0, 1, 3, 7, 9, 0xE8},
     .selected_rate = 0,
     .rate_result = 3,
     .target_code = 0},
};

TEST(RateExamples, EachPathOfTheDecision) {
  for (const RateExample& e : kRateExamples) {
    SCOPED_TRACE(e.file);
    ExampleRun run = run_example(e.file);
    ASSERT_EQ(run.result.stop, sim::Stop::kRet) << run.result.fault;
    const std::vector<uint8_t> ports = fixture::port_bytes(run.result);
    auto a6 = std::find(ports.begin(), ports.end(), 0xA6);
    EXPECT_EQ(std::vector<uint8_t>(a6, ports.end()), e.ports);
    EXPECT_EQ(decision_path(run.result), e.path);
    const linkinit::HostBlock& h = fixture::block_of(run.result);
    EXPECT_EQ(h.context.selected_rate, e.selected_rate);
    if (e.rate_result >= 0) {
      EXPECT_EQ(h.rate_result, e.rate_result);
      EXPECT_EQ(h.reset_kind, 2);
      EXPECT_TRUE(h.result_flags & 0x100);
    } else {
      EXPECT_EQ(h.rate_result, 0);
      EXPECT_EQ(h.reset_kind, 1);
      EXPECT_TRUE(h.result_flags & 0x080);
    }
    for (unsigned bus : {0xFFu, 0xFEu})
      for (unsigned fn : {1u, 5u}) EXPECT_EQ(reg(run, bus, 2, fn, 0x54), e.target_code);
  }
}

// Socket 0's ports follow link 1 (to socket 1) and link 0 (to I/O hub 0);
// socket 1's port A is not in use, its port B follows link 0.
TEST(RateExamples, ProgrammingEndsWithTheSocketPorts) {
  ExampleRun run = run_example("rate-accept-program-links.toml");
  std::vector<std::string> ports;
  for (const std::string& l : section(run.result, 0xA8, 0xAA))
    if (l.find(" ff:00.0+") != std::string::npos || l.find(" fe:00.0+") != std::string::npos) ports.push_back(l);
  EXPECT_EQ(ports, (std::vector<std::string>{
                       "rd32 ff:00.0+0d0 = 00000000",  "wr32 ff:00.0+0d0 := 00000008",  // A follows link 1
                       "rd32 ff:00.0+0f4 = 00000000",  "wr32 ff:00.0+0f4 := 00040000",  // from 02.5 and its peer
                       "rd32 ff:00.0+0f0 = 00000000",  "wr32 ff:00.0+0f0 := 00000080", "rd32 ff:00.0+0d0 = 00000008",
                       "wr32 ff:00.0+0d0 := 00000008",                                  // B follows link 0
                       "rd32 ff:00.0+0e4 = 00000000",  "wr32 ff:00.0+0e4 := 00090000",  // from 02.1 and hub 0
                       "rd32 ff:00.0+0e0 = 00000000",  "wr32 ff:00.0+0e0 := 00400080",  // link option set
                       "rd32 fe:00.0+0d0 = 00000000",  "wr32 fe:00.0+0d0 := 00000000",  // A not in use
                       "rd32 fe:00.0+0f4 = 00000000",  "wr32 fe:00.0+0f4 := 00000000", "rd32 fe:00.0+0f0 = 00000000",
                       "wr32 fe:00.0+0f0 := 00000080", "rd32 fe:00.0+0d0 = 00000000",  "wr32 fe:00.0+0d0 := 00000000",
                       "rd32 fe:00.0+0e4 = 00000000",  "wr32 fe:00.0+0e4 := 00000000", "rd32 fe:00.0+0e0 = 00000000",
                       "wr32 fe:00.0+0e0 := 00000080",
                   }));
  // The options reached the registers of socket 0 link 0 and hub 0 link 0.
  EXPECT_EQ(reg(run, 0xFF, 2, 1, 0xA4), 0x00091800u);
  EXPECT_EQ(reg(run, 0xFF, 2, 1, 0x94), 0x00010205u);
  EXPECT_EQ(reg(run, 0xFF, 2, 1, 0x9C), 0x00700003u);
  EXPECT_EQ(reg(run, 0x00, 13, 0, 0x864), 0x000E8000u);
  EXPECT_EQ(reg(run, 0x00, 13, 0, 0x85C), 0x00902112u);
  EXPECT_EQ(reg(run, 0x00, 13, 0, 0xB48), 0x00000012u);
  const std::vector<std::string> window = fixture::grep(run.result, "wr32 ff:02.1+0f4");
  ASSERT_EQ(window.size(), 3u);
  EXPECT_EQ(window[0], "wr32 ff:02.1+0f4 := 00000064");  // window parameter 0x0C
}

TEST(SweepExample, EveryLinkEndingAtARevision13Hub) {
  ExampleRun run = run_example("sweep-two-hubs-rev13.toml");
  ASSERT_EQ(run.result.stop, sim::Stop::kRet) << run.result.fault;
  const std::vector<std::string> phase = section(run.result, 0xA5, 0xAA);
  auto writes_to = [&](const std::string& reg) {
    return std::count_if(phase.begin(), phase.end(),
                         [&](const std::string& l) { return l.rfind("wr32 " + reg + " ", 0) == 0; });
  };
  // Socket 0 to hub 0: 0x50 at the first step, no counts.
  EXPECT_EQ(writes_to("ff:02.1+09c"), 17);
  EXPECT_EQ(reg(run, 0xFF, 2, 1, 0x9C) >> 16 & 0xFF, 0xF2u);
  // Socket 1 to hub 1: 0x40 ends the sweep at the first step.
  EXPECT_EQ(writes_to("fe:02.1+09c"), 1);
  EXPECT_EQ(reg(run, 0xFE, 2, 1, 0x9C) >> 16 & 0xFF, 0xF0u);
  // The hub-to-hub link from each end: 0x30 with a count, then nothing of meaning.
  EXPECT_EQ(writes_to("00:0d.0+85c"), 17);
  EXPECT_EQ(reg(run, 0x00, 13, 0, 0x85C) >> 16 & 0xFF, 0xF3u);
  EXPECT_EQ(writes_to("80:0d.0+85c"), 17);
  EXPECT_EQ(reg(run, 0x80, 13, 0, 0x85C) >> 16 & 0xFF, 0x41u);
  // Socket-to-socket links are not swept; the sockets' links to hubs are marked.
  EXPECT_EQ(writes_to("ff:02.5+09c"), 0);
  EXPECT_EQ(reg(run, 0xFF, 2, 0, 0x50), 0x80180000u);
  EXPECT_EQ(reg(run, 0xFE, 2, 0, 0x50), 0x80180000u);
  for (unsigned bus : {0x00u, 0x80u}) {
    EXPECT_EQ(reg(run, bus, 20, 2, 0x200), 0x108u);
    EXPECT_EQ(reg(run, bus, 20, 2, 0x284) & 0x20, 0x20u);
    EXPECT_EQ(reg(run, bus, 13, 0, 0xFFC) & 0x80000000u, 0u);  // pair mark gone
  }
  EXPECT_EQ(writes_to("00:0d.0+ffc"), 4);  // marked and unmarked from each hub's side
  EXPECT_TRUE(std::none_of(phase.begin(), phase.end(), [](const std::string& l) { return l == "out8 0080 := a7"; }));
}

}  // namespace
