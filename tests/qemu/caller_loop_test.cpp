// The example caller's own loop in QEMU: a board that asks for a reset at
// every call is reset at most the build's number of calls, then the caller
// stops with its post code and leaves the fatal history register alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qemu/boot.h"
#include "sim/run/caller.h"

namespace {

constexpr uint8_t kResetsSpent = 0x1E;

size_t lines_with(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CallerLoop, StopsAfterItsCalls) {
  if (qemu::find_qemu().empty()) GTEST_SKIP() << "qemu-system-i386 is not installed (Debian package qemu-system-x86)";
  const sim::Scenario s = sim::load_scenario_file(LINKINIT_SOURCE_DIR "/examples/register-file/" LOOP_SCENARIO);
  for (unsigned calls : {1u, 3u, sim::kCallerMaxCalls}) {
    SCOPED_TRACE(calls);
    qemu::Options o;
    o.calls = calls;
    const qemu::Result r = qemu::run(s, o);
    EXPECT_EQ(r.stop, sim::Stop::kRet) << r.report;
    EXPECT_EQ(lines_with(r.report, "linkinit-caller: call"), calls) << r.report;
    EXPECT_NE(r.report.find("linkinit-caller: end boot loop"), std::string::npos) << r.report;
    ASSERT_FALSE(r.ports.empty());
    EXPECT_EQ(r.ports.back().value, kResetsSpent);
    for (const qemu::RegisterChange& c : r.changes)
      EXPECT_FALSE(c.bdf == sim::make_bdf(0, 20, 1) && c.off == 0xA0) << "the fatal history is the module's alone";
  }
}

}  // namespace
