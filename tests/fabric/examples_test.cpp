// The bundled one-hub and two-hub platforms, run as whole calls: routing and
// hub fabric programming as the register file sees them, and the end of
// the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/fabric/hubs.h"

namespace {

using Lines = std::vector<std::string>;

// The post port bytes of a call that runs to its end, in order; 0xA6 comes before 0xA5. The
// helpers below cut the trace at 0xAC, 0xAD and 0xAE, so comparing this list first shows that
// those marks are there.
const std::vector<uint8_t> kComplete = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5,
                                        0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA};

// One run and its outcome. The platform is kept beside the result because the tests read registers
// from it after the call.
struct Call {
  fixture::Platform platform;
  sim::CallResult result;
  Lines lines;
};

// The scenario has to be loaded before the run, and the trace lines are taken from the finished
// result. The file name is relative to the register-file examples.
void run_example(Call& c, const char* file) {
  c.platform.scenario = sim::load_scenario_file(std::string(LINKINIT_SOURCE_DIR) + "/examples/register-file/" + file);
  c.result = c.platform.run();
  c.lines = fixture::lines(c.result);
}

// The lines after post port byte `from` up to the next one, without the
// progress scratch register.
Lines after_code(const Call& c, uint8_t from) {
  char mark[24];
  std::snprintf(mark, sizeof mark, "out8 0080 := %02x", from);
  Lines out;
  // The search stops at the first match; a code that was never sent gives an empty list.
  auto it = std::find(c.lines.begin(), c.lines.end(), mark);
  if (it == c.lines.end()) return out;
  // The first step skips the mark itself. The scan ends at the next port write of whatever value,
  // or at the end of the trace.
  for (++it; it != c.lines.end() && it->compare(0, 5, "out8 ") != 0; ++it)
    if (it->find("00:14.1+09c") == std::string::npos) out.push_back(*it);
  return out;
}

// Writes of the fabric phase to the registers named, in order.
Lines fabric_writes(const Call& c, std::initializer_list<const char*> regs) {
  Lines out;
  // The outer loop goes over the trace, so the result is in the order of the writes and not of the
  // names passed in. The spaces around a name make it match as a whole word.
  for (const std::string& l : after_code(c, 0xAD))
    for (const char* r : regs)
      if (l.compare(0, 2, "wr") == 0 && l.find(std::string(" ") + r + " ") != std::string::npos) out.push_back(l);
  return out;
}

// Status byte 2 while the fabric phase runs: between progress codes 0xAD and 0xAE.
std::vector<unsigned> fabric_status(const Call& c) {
  std::vector<unsigned> out;
  bool in = false;
  for (uint32_t v : fixture::progress_writes(c.result)) {
    if ((v >> 24) == 0xAE) break;
    // A word of 0xAD with the lower 24 bits clear opens the phase and is not recorded itself.
    // After it, 0xAD030000 would add 3.
    if ((v >> 24) == 0xAD && (v & 0xFFFFFF) == 0)
      in = true;
    else if (in)
      out.push_back((v >> 16) & 0xFF);
  }
  return out;
}

// Codes 1 and 2 come once, 3 to 19 without 15 repeat for each hub, and 20 closes the walk: 19
// codes for one hub, 35 for two.
std::vector<unsigned> walk(unsigned hubs) {
  std::vector<unsigned> v = {1, 2};
  for (unsigned h = 0; h < hubs; ++h)
    for (unsigned s = 3; s <= 19; ++s)
      if (s != 15) v.push_back(s);
  v.push_back(20);
  return v;
}

TEST(FabricExamples, OneHub) {
  Call c;
  run_example(c, "fabric-one-hub.toml");
  // If the call did not return normally, the remaining checks would only repeat that failure, so
  // the test stops here and prints the fault.
  ASSERT_EQ(c.result.stop, sim::Stop::kRet) << c.result.fault;
  EXPECT_EQ(fixture::port_bytes(c.result), kComplete);
  // Default layout: entry 2 names socket 1 (node 1), the others node 0.
  EXPECT_EQ(after_code(c, 0xAC), (Lines{
                                     "rd32 00:10.1+04c = 00080000",
                                     "wr32 00:10.1+04c := 00080001",
                                     "rd32 00:10.1+080 = 00000070",
                                     "rd32 00:10.1+084 = 00000000",
                                     "wr32 00:10.1+080 := 10000001",
                                     "wr32 00:10.1+084 := 00000000",
                                     "wr32 00:10.1+08c := 0000008b",
                                 }));
  EXPECT_EQ(fabric_status(c), walk(1));
  EXPECT_EQ(fabric_writes(c, {"ff:00.0+060", "00:10.1+0b0", "00:10.1+0b4", "00:0d.7+408", "00:16.0+060", "00:10.0+05c",
                              "00:10.1+0d8"}),
            (Lines{
                "wr32 ff:00.0+060 := 00200818",
                "wr32 00:10.1+0b0 := 00000000",
                "wr32 00:10.1+0b0 := 00000001",
                "wr32 00:10.1+0b4 := 00000000",
                "wr32 00:10.1+0b4 := 00000001",
                "wr32 00:0d.7+408 := 00500000",
                "wr32 00:16.0+060 := 0000000e",
                "wr32 00:10.0+05c := 00000001",
                "wr32 00:10.1+0d8 := 00000100",
            }));
  // Routing left 0x00080001 in this register, and the fabric rows add 0x22C6 to it without losing
  // those bits.
  EXPECT_EQ(c.platform.read32(0, 16, 1, 0x4C), 0x000822C7u);
  // These two registers belong to the settings for two hubs, so one hub must leave them unwritten.
  EXPECT_TRUE(fabric_writes(c, {"00:0d.7+404", "00:0d.7+448"}).empty());
  EXPECT_EQ(fixture::block_of(c.result).early_rev_targets, 1);
}

TEST(FabricExamples, TwoHubs) {
  Call c;
  run_example(c, "fabric-two-hubs.toml");
  ASSERT_EQ(c.result.stop, sim::Stop::kRet) << c.result.fault;
  EXPECT_EQ(fixture::port_bytes(c.result), kComplete);
  // Remote-target layout on both hubs: entry 4 names socket 1 (node 1).
  EXPECT_EQ(after_code(c, 0xAC), (Lines{
                                     "rd32 00:10.1+04c = 00080000",
                                     "wr32 00:10.1+04c := 00080001",
                                     "rd32 80:10.1+04c = 00090000",
                                     "wr32 80:10.1+04c := 00090001",
                                     "rd32 80:10.1+0ac = 00003f00",
                                     "wr32 80:10.1+0ac := 00000001",
                                     "rd32 00:10.1+080 = 00000000",
                                     "rd32 00:10.1+084 = 00000000",
                                     "wr32 00:10.1+080 := 00000025",
                                     "wr32 00:10.1+084 := 00000100",
                                     "rd32 80:10.1+080 = 00000000",
                                     "rd32 80:10.1+084 = 00000000",
                                     "wr32 80:10.1+080 := 00000025",
                                     "wr32 80:10.1+084 := 00000100",
                                 }));
  EXPECT_EQ(fixture::block_of(c.result).early_rev_targets, 0);
  EXPECT_EQ(fabric_status(c), walk(2));
  // Register 0x408 is written twice: first with the pair byte 0x0B, then by the closing settings,
  // which add 0x7C00 and keep that byte. The min-link writes fall in between and give 0x0B - 2 = 9
  // on both hubs.
  EXPECT_EQ(fabric_writes(c, {"00:10.1+0b0", "00:0d.7+408", "00:0d.7+448", "00:16.0+060", "80:16.0+060", "80:11.0+05c",
                              "80:10.1+0d8", "00:0d.0+fdc", "00:0d.1+fd8"}),
            (Lines{
                "wr32 00:10.1+0b0 := 0001000a",
                "wr32 00:0d.7+408 := 0b500000",
                "wr32 00:0d.7+448 := 40000000",
                "wr32 00:16.0+060 := 00000009",
                "wr32 80:16.0+060 := 00000009",
                "wr32 80:11.0+05c := 00000002",
                "wr32 80:10.1+0d8 := 00000100",
                "wr32 00:0d.7+408 := 0b507c00",
                "wr32 00:0d.0+fdc := 00000000",
                "wr32 00:0d.1+fd8 := 10000000",
            }));
  // Compared with the one-hub value, bits 3 and 25 are set as well. The hubs differ only in bit
  // 16, which was already different before routing wrote the register.
  EXPECT_EQ(c.platform.read32(0, 16, 1, 0x4C), 0x020822CFu);
  EXPECT_EQ(c.platform.read32(0x80, 16, 1, 0x4C), 0x020922CFu);
}

}  // namespace
