// trace, boot and replay with --only, --device, --reg and the stops: the lines
// shown are exactly those of the full trace that match, at their positions in
// it, and a stop ends the run at the event asked for.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/run_tool.h"

namespace {

using tooltest::example;
using tooltest::lines_of;
using tooltest::run_linkinit;

// Pairs command options with a predicate that makes the same selection independently, so the
// tool's filter is checked against a second statement of the rule.
struct FilterCase {
  std::vector<std::string> options;
  std::function<bool(const std::string&)> wanted;  // on a canonical line
};

// Runs the scenario once without filters, then builds each filtered output from those lines and
// compares the two exactly.
TEST(TraceFilters, ShowTheMatchingLinesOfTheFullTraceWithTheirPositions) {
  const std::string scenario = example("two-sockets-two-hubs.toml");
  const tooltest::Ran full = run_linkinit({"trace", scenario});
  // Every expectation below is derived from this output, so the test ends here if the run failed.
  ASSERT_EQ(full.status, 0) << full.err;
  const std::vector<std::string> all = lines_of(full.out);
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  auto starts = [](const std::string& l, const char* p) { return l.rfind(p, 0) == 0; };
  // Looks for an access to one of the given offsets of a function. The leading space ties the
  // match to the start of the address in the line.
  auto touches = [](const std::string& l, const std::string& fn, std::vector<std::string> offs) {
    for (const std::string& o : offs)
      if (l.find(" " + fn + "+" + o) != std::string::npos) return true;
    return false;
  };
  const FilterCase cases[] = {
      {{"--only", "out"}, [&](const std::string& l) { return starts(l, "out8 "); }},
      {{"--only", "rd,msr"},
       [&](const std::string& l) {
         // "rd" stands for all three read widths, and "msr" for both reading and writing one.
         return starts(l, "rd8 ") || starts(l, "rd16 ") || starts(l, "rd32 ") || starts(l, "rdmsr ") ||
                starts(l, "wrmsr ");
       }},
      {{"--device", "ff:02.*"}, [&](const std::string& l) { return l.find(" ff:02.") != std::string::npos; }},
      {{"--device", "*:14.1", "--only", "wr"},
       [&](const std::string& l) { return starts(l, "wr") && l.find(":14.1+") != std::string::npos; }},
      // a register is its dword: byte and word accesses inside it count
      {{"--reg", "00:14.0+160"},
       [&](const std::string& l) {
         // The dword at 160 covers bytes 160 to 163, so a 16-bit access at 162 must be shown as
         // well.
         return touches(l, "00:14.0", {"160", "161", "162", "163"});
       }},
      {{"--reg", "ff:02.1+09c", "--reg", "fe:02.1+09c"},
       [&](const std::string& l) { return touches(l, "ff:02.1", {"09c"}) || touches(l, "fe:02.1", {"09c"}); }},
  };
  for (const FilterCase& c : cases) {
    std::vector<std::string> args = {"trace", scenario};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const tooltest::Ran r = run_linkinit(args);
    // options[1] is the value of the first option, such as "rd,msr", and serves as the label of
    // the case.
    ASSERT_EQ(r.status, 0) << c.options[1] << ": " << r.err;
    std::vector<std::string> expected;
    // The index in the full trace is the expected seq number: a filtered line keeps its original
    // position and is not renumbered.
    for (size_t i = 0; i < all.size(); ++i)
      if (c.wanted(all[i]) || i + 1 == all.size())  // the end of the call is always shown
        expected.push_back("call 1 seq " + std::to_string(i) + ": " + all[i]);
    // The last line is expected in any case, so a count of one would mean that the predicate
    // matched nothing and the comparison proved little.
    EXPECT_GT(expected.size(), 1u) << c.options[1] << ": the case selects something";
    EXPECT_EQ(lines_of(r.out), expected) << c.options[1];
  }
}

// The output must be a prefix of the unfiltered trace that ends with the requested event, and the
// command must report success.
TEST(TraceFilters, StopsEndTheTraceAtTheEventAskedFor) {
  struct StopCase {
    std::string scenario;
    std::vector<std::string> options;
    std::string last;
  };
  // "AA" checks that upper-case hex digits are accepted; the trace itself prints them in lower
  // case. The third scenario stops at a fatal code and still expects status 0.
  const StopCase cases[] = {
      {"two-sockets-two-hubs.toml", {"--stop-at-post", "a4"}, "out8 0080 := a4"},
      {"two-sockets-two-hubs.toml", {"--stop-at-post", "AA"}, "out8 0080 := aa"},
      {"fatal-hub-link-missing.toml", {"--stop-at-fatal"}, "out8 0080 := e1"},
  };
  for (const StopCase& c : cases) {
    const tooltest::Ran full = run_linkinit({"trace", example(c.scenario)});
    std::vector<std::string> args = {"trace", example(c.scenario)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const tooltest::Ran r = run_linkinit(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> shown = lines_of(r.out), all = lines_of(full.out);
    ASSERT_FALSE(shown.empty()) << c.last;
    EXPECT_EQ(shown.back(), c.last);
    // Shows that something was cut off, and keeps the iterator range below from running past the
    // end of all.
    ASSERT_LT(shown.size(), all.size());
    EXPECT_EQ(shown, std::vector<std::string>(all.begin(), all.begin() + std::ptrdiff_t(shown.size())))
        << "a prefix of the full trace";
    // The notice goes to standard error, so standard output holds trace lines alone.
    EXPECT_NE(r.err.find("stopped at"), std::string::npos) << r.err;
  }
}

TEST(TraceFilters, BootStopsAtTheCallThatWritesTheCode) {
  // The default platform shows 0xaa first in its second call.
  const tooltest::Ran r = run_linkinit({"boot", "--stop-at-post", "aa", "--only", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("call 2 seq "), std::string::npos);
  // Matches "call 3" as a line of its own, the heading that would open the next call's block.
  EXPECT_EQ(r.out.find("\ncall 3\n"), std::string::npos) << r.out;
  const std::vector<std::string> shown = lines_of(r.out);
  EXPECT_EQ(shown.back(),
            "boot: stopped at post code aa in call 2 (seq 710), as asked; the calls after it are not shown");
  // Counting from the end, the closing boot line is last, a blank line precedes it, and the last
  // trace line comes third.
  EXPECT_EQ(shown[shown.size() - 3], "call 2 seq 710: out8 0080 := aa");

  // When the condition is never met, the boot's own status is returned and a note on standard
  // error says so.
  const tooltest::Ran never = run_linkinit({"boot", "--stop-at-fatal"});
  EXPECT_EQ(never.status, 0) << "a complete boot";
  EXPECT_NE(never.err.find("the stop condition never held"), std::string::npos) << never.err;
}

// A bad value must give status 2, a message that names the option, and nothing on standard output.
TEST(TraceFilters, BadOptionsNameTheOption) {
  const tooltest::TempDir dir;
  const std::string out = dir.path("block.bin");
  // The message is a fragment to search for in standard error, not the full text.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--only", "rd,io"}, "--only"},
      {{"--device", "ff:2"}, "--device: expected BB:DD.F"},
      {{"--device", "ff:20.0"}, "--device: expected BB:DD.F"},  // device 0x20 is past 0x1f
      {{"--reg", "ff:02.1"}, "--reg: expected BB:DD.F+OOO"},
      {{"--reg", "ff:02.1+1000"}, "--reg: expected BB:DD.F+OOO"},
      {{"--stop-at-post", "123"}, "--stop-at-post: expected a post code of two hex digits"},
      {{"--stop-at-post", "a4", "--host-out", out}, "--host-out: the HostBlock is kept at the end of the call"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"trace", example("two-sockets-two-hubs.toml")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tooltest::Ran r = run_linkinit(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.message;
  }
  // The last case names this path along with a stop; the refusal must come before the file is
  // created.
  EXPECT_FALSE(std::ifstream(out).good()) << "no HostBlock file";
}

}  // namespace
