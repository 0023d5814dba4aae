// --annotate on trace, boot and replay: every configuration access names its
// register, owner and fields after "  # ", and the lines before the '#' are
// the canonical trace.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/tools/run_tool.h"

namespace {

using tooltest::lines_of;
using tooltest::run_linkinit;
using tooltest::source_path;

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
// It also accepts rdmsr and wrmsr lines, which the caller has to sort out.
bool is_config_access(const std::string& l) { return l.rfind("rd", 0) == 0 || l.rfind("wr", 0) == 0; }

void expect_annotated(const std::string& plain, const std::string& annotated, const std::string& what) {
  const std::vector<std::string> p = lines_of(plain), a = lines_of(annotated);
  // The loop indexes both lists with one counter, so unequal lengths must stop here. An assertion
  // leaves only this helper; the calling test goes on.
  ASSERT_EQ(p.size(), a.size()) << what;
  for (size_t i = 0; i < p.size(); ++i) {
    const size_t hash = a[i].find("  # ");
    // The last two terms are zero, and so false, only when the line starts with that name. MSR
    // accesses therefore go to the other branch, where the annotated line must equal the plain
    // one.
    if (is_config_access(p[i]) && p[i].rfind("rdmsr", 0) && p[i].rfind("wrmsr", 0)) {
      ASSERT_NE(hash, std::string::npos) << what << ": " << a[i];
      EXPECT_EQ(a[i].substr(0, hash), p[i]) << what;
    } else {
      EXPECT_EQ(a[i], p[i]) << what;
    }
  }
}

TEST(Annotate, TraceBootAndReplayKeepTheCanonicalLinesAndNameEachRegister) {
  const std::string scenario = source_path("examples/two-sockets-two-hubs.toml");
  const tooltest::Ran plain = run_linkinit({"trace", scenario}),
                      annotated = run_linkinit({"trace", "--annotate", scenario});
  ASSERT_EQ(plain.status, annotated.status);
  expect_annotated(plain.out, annotated.out, "trace");
  // The note gives decimal values for the hexadecimal register: 0x12 in 18120018 is lowest=18, and
  // 0x18 is 24.
  EXPECT_NE(annotated.out.find("rd32 ff:02.1+050 = 18120018  # socket 0 link 0 block A (physical layer): rate codes "
                               "(current=24 aux=0 lowest=18 highest=24)\n"),
            std::string::npos)
      << annotated.out.substr(0, 2000);

  const tooltest::Ran boot = run_linkinit({"boot", "--trace", "--annotate", scenario});
  EXPECT_NE(boot.out.find("  # socket 1 link 0 block A (physical layer): link status (alive=1 trained="),
            std::string::npos);

  const std::string dir = source_path("examples/dumps/two-socket-two-hub/");
  std::vector<std::string> replay = {"replay", "--options", dir + "options.toml"};
  for (const char* d : {"socket0.txt", "socket1.txt", "hub0.txt", "hub1.txt"}) replay.push_back(dir + d);
  const tooltest::Ran rp = run_linkinit(replay);
  // Added to the same arguments after the plain run, so the two runs differ in this option alone.
  replay.push_back("--annotate");
  const tooltest::Ran ra = run_linkinit(replay);
  expect_annotated(rp.out, ra.out, "replay");
}

}  // namespace
