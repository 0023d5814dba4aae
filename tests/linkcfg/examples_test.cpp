// The bundled post-reset platforms, run as whole calls: the exit after the
// post-reset phase for a pending reset and for run flag bit 0, and a
// complete call with its per-hub steps and register 0xE0.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/linkcfg/contexts.h"

namespace {

// The port bytes that each example here posts before its own ending, in this exact order, with
// 0xA6 ahead of 0xA5. The tests compare the whole byte list, so a progress code added to this
// range must be added here too.
const std::vector<uint8_t> kThroughAfterReset = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5, 0xAA};

struct Call {
  sim::CallResult result;
  std::vector<std::string> lines;
};

Call run_example(const char* file) {
  fixture::Platform p;
  p.scenario = sim::load_scenario_file(std::string(LINKINIT_SOURCE_DIR) + "/examples/register-file/" + file);
  Call c{p.run(), {}};
  c.lines = fixture::lines(c.result);
  return c;
}

// The lines after the post port byte `from` up to the next post port byte,
// without the progress scratch register.
std::vector<std::string> after_code(const Call& c, uint8_t from) {
  char mark[24];
  snprintf(mark, sizeof mark, "out8 0080 := %02x", from);
  auto it = std::find(c.lines.begin(), c.lines.end(), mark);
  std::vector<std::string> out;
  // A code that was not posted gives an empty list, so a comparison with expected lines fails
  // instead of reading past the end.
  if (it == c.lines.end()) return out;
  for (++it; it != c.lines.end() && it->compare(0, 5, "out8 ") != 0; ++it)
    if (it->find("00:14.1+09c") == std::string::npos) out.push_back(*it);
  return out;
}

std::vector<uint8_t> with(std::vector<uint8_t> v, std::initializer_list<uint8_t> more) {
  v.insert(v.end(), more);
  return v;
}

TEST(PostResetExamples, PendingResetEndsWithE9) {
  const Call c = run_example("postreset-reset-pending.toml");
  ASSERT_EQ(c.result.stop, sim::Stop::kRet) << c.result.fault;
  EXPECT_EQ(fixture::port_bytes(c.result), with(kThroughAfterReset, {0xE9}));
  const linkinit::HostBlock& h = fixture::block_of(c.result);
  // The value splits into 0x06 for the reset request, 0x20 for kind 4, 0x40 for kind 5 and 0x10
  // for all links up.
  EXPECT_EQ(h.result_flags, 0x76u);  // kinds 4 and 5, all links up
  EXPECT_EQ(h.reset_kind, 1u);

  // Only writes to offsets 0xF8 and 0x48 are kept, so other writes after 0xAA do not decide this
  // test, but the order among the kept ones does.
  std::vector<std::string> writes;
  for (const std::string& l : after_code(c, 0xAA))
    if (l.compare(0, 2, "wr") == 0 && (l.find("+0f8") != std::string::npos || l.find("+048") != std::string::npos))
      writes.push_back(l);
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "wr32 00:10.0+0f8 := 11111164",
                        "wr32 00:11.0+0f8 := 11111164",
                        "wr32 80:10.0+0f8 := 11111164",
                        "wr32 80:11.0+0f8 := 11111164",
                        "wr32 ff:02.4+048 := 00040000",
                        "wr32 fe:02.4+048 := 00040000",
                    }));
  // The phase ran to its last status byte before the exit.
  const auto progress = fixture::progress_writes(c.result);
  // Guards the size() - 2 index below, which would wrap around on a shorter list.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress[progress.size() - 2], 0xAA030000u);
  EXPECT_EQ(progress.back(), 0xE9000000u);
}

TEST(PostResetExamples, RunFlag0EndsWithEC) {
  const Call c = run_example("postreset-run-flag.toml");
  ASSERT_EQ(c.result.stop, sim::Stop::kRet) << c.result.fault;
  EXPECT_EQ(fixture::port_bytes(c.result), with(kThroughAfterReset, {0xEC}));
  const linkinit::HostBlock& h = fixture::block_of(c.result);
  // No outcome bit is recorded at this exit, not even the 0x10 for all links up that the other two
  // examples end with.
  EXPECT_EQ(h.result_flags, 0u);
  EXPECT_EQ(h.reset_kind, 0u);
  const auto progress = fixture::progress_writes(c.result);
  ASSERT_GE(progress.size(), 2u);
  // Finding the phase's last status just before the final value shows that the run flag takes
  // effect after the phase has ended.
  EXPECT_EQ(progress[progress.size() - 2], 0xAA030000u);
}

TEST(PostResetExamples, CompleteCallPerHubStepsAndE0) {
  const Call c = run_example("postreset-complete.toml");
  ASSERT_EQ(c.result.stop, sim::Stop::kRet) << c.result.fault;
  EXPECT_EQ(fixture::port_bytes(c.result), with(kThroughAfterReset, {0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA}));
  EXPECT_EQ(fixture::block_of(c.result).result_flags, 0x11u);  // complete, all links up

  // For each hub: 0x30E bit 4, the node mask of its link 1's socket, then the
  // revision-0x13 clears over both hubs.
  EXPECT_EQ(after_code(c, 0xAB),
            (std::vector<std::string>{
                "rd8 00:0d.7+30e = 10",         "wr8 00:0d.7+30e := 00",        "wr32 00:10.1+044 := 00000001",
                "wr32 00:10.1+048 := 00000000", "wr32 00:10.1+040 := 00000001", "rd32 00:14.2+0d4 = 00000000",
                "rd32 00:0d.7+30c = 00000000",  "wr32 00:0d.7+30c := 00000000", "rd32 00:10.1+040 = 00000001",
                "wr32 00:10.1+040 := 00000000", "rd32 80:14.2+0d4 = 00000000",  "rd32 80:0d.7+30c = 00100000",
                "wr32 80:0d.7+30c := 00000000", "rd32 80:10.1+040 = 00000000",  "wr32 80:10.1+040 := 00000000",
                "rd8 80:0d.7+30e = 00",         "wr8 80:0d.7+30e := 00",        "wr32 80:10.1+044 := 00000002",
                "wr32 80:10.1+048 := 00000000", "wr32 80:10.1+040 := 00000001", "rd32 00:14.2+0d4 = 00000000",
                "rd32 00:0d.7+30c = 00000000",  "wr32 00:0d.7+30c := 00000000", "rd32 00:10.1+040 = 00000000",
                "wr32 00:10.1+040 := 00000000", "rd32 80:14.2+0d4 = 00000000",  "rd32 80:0d.7+30c = 00000000",
                "wr32 80:0d.7+30c := 00000000", "rd32 80:10.1+040 = 00000001",  "wr32 80:10.1+040 := 00000000",
            }));
  // On each hub both registers are read before either is written. The seeded 0x0000abcd goes back
  // into 0xE4 unchanged, while 0xE0 goes from 0 to 0x23.
  EXPECT_EQ(after_code(c, 0xAE), (std::vector<std::string>{
                                     "rd32 00:11.1+0e0 = 00000000",
                                     "rd32 00:11.1+0e4 = 0000abcd",
                                     "wr32 00:11.1+0e0 := 00000023",
                                     "wr32 00:11.1+0e4 := 0000abcd",
                                     "rd32 80:11.1+0e0 = 00000000",
                                     "rd32 80:11.1+0e4 = 0000abcd",
                                     "wr32 80:11.1+0e0 := 00000023",
                                     "wr32 80:11.1+0e4 := 0000abcd",
                                 }));
}

}  // namespace
