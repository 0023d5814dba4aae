// trace, replay and topo end with boot's exit statuses for how the call (or
// the boot) ended, list them in their --help, and replay prints boot's block
// for its call.
#include <gtest/gtest.h>

#include "tests/tools/run_tool.h"

namespace {

using tooltest::example;
using tooltest::run_linkinit;
using tooltest::source_path;

TEST(ExitStatus, HowTheCallEndedOnTraceReplayAndTopo) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::string dumps = source_path("examples/dumps/two-socket-two-hub/");
  const Case cases[] = {
      {{"trace", example("one-socket-one-hub.toml")}, 0},         // returns, asking for a reset
      {{"trace", example("fatal-socket-link-missing.toml")}, 3},  // fatal halt
      {{"trace", example("untrained-link-reset.toml")}, 0},       // the module resets the platform: hlt
      {{"topo", example("fatal-hub-link-missing.toml"), "--one-call"}, 3},
      {{"topo", example("fatal-hub-link-missing.toml")}, 3},  // a boot that halts
      {{"topo", example("boot-loop.toml")}, 4},               // a boot loop, still drawn
      {{"topo", example("two-sockets-two-hubs.toml")}, 0},
      {{"replay", "--options", dumps + "options.toml", dumps + "socket0.txt", dumps + "socket1.txt", dumps + "hub0.txt",
        dumps + "hub1.txt"},
       0},
  };
  for (const Case& c : cases) {
    const tooltest::Ran r = run_linkinit(c.args);
    std::string cmd;
    for (const std::string& a : c.args) cmd += a + " ";
    EXPECT_EQ(r.status, c.status) << cmd << "\n" << r.err;
    EXPECT_FALSE(r.out.empty()) << cmd;  // the trace or the picture is printed however the call ended
  }
}

TEST(ExitStatus, EachCommandListsItsStatusesInItsHelp) {
  const struct {
    const char* cmd;
    const char* status;  // one the command has beside 0 and 2
  } cases[] = {
      {"trace", "; 3 "}, {"replay", "; 3 "}, {"topo", "; 3 "}, {"boot", "; 3 "}, {"faults", "; 1 at least one"},
  };
  for (const auto& c : cases) {
    const tooltest::Ran r = run_linkinit({c.cmd, "--help"});
    EXPECT_EQ(r.status, 0) << c.cmd;
    EXPECT_NE(r.out.find("Exit status: "), std::string::npos) << c.cmd << "\n" << r.out;
    EXPECT_NE(r.out.find(c.status), std::string::npos) << c.cmd << "\n" << r.out;
    EXPECT_NE(r.out.find("; 2 a bad command line"), std::string::npos) << c.cmd << "\n" << r.out;
  }
}

TEST(ReplaySummary, BootsBlockAfterTheTraceOrInsteadOfIt) {
  const std::string dumps = source_path("examples/dumps/two-socket-two-hub/");
  const std::vector<std::string> args = {
      "replay",           "--options",       dumps + "options.toml", dumps + "socket0.txt", dumps + "socket1.txt",
      dumps + "hub0.txt", dumps + "hub1.txt"};
  const tooltest::Ran full = run_linkinit(args);
  std::vector<std::string> only = args;
  only.push_back("--summary");
  const tooltest::Ran summary = run_linkinit(only);
  ASSERT_EQ(summary.status, 0) << summary.err;
  EXPECT_EQ(summary.out.rfind("call 1\n  progress  a0  local socket identification\n", 0), 0u) << summary.out;
  for (const char* line :
       {"  ended     ret, exit ea (complete)\n", "  why       every phase ran\n",
        "  outcome   result_flags 00000011 (complete run, all links up)", "topology: 2 sockets, 2 I/O hubs\n"})
    EXPECT_NE(summary.out.find(line), std::string::npos) << line << "\n" << summary.out;
  // The full output is the trace, a blank line, and the same block.
  ASSERT_GT(full.out.size(), summary.out.size());
  EXPECT_EQ(full.out.substr(full.out.size() - summary.out.size()), summary.out);
  EXPECT_NE(full.out.find("\nret\n\ncall 1\n"), std::string::npos);
  // --summary with --json is refused by name.
  only.push_back("--json");
  const tooltest::Ran both = run_linkinit(only);
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--summary"), std::string::npos) << both.err;
}

// The block agrees with the warnings and with what the module wrote: a hub
// no dump holds is absent, the fatal history is the module's write (the
// function reads all ones afterwards), and a reset is not performed because
// a replay is one call, not because calls ran out.
TEST(ReplaySummary, AgreesWithTheWarningsAndTheModulesWrites) {
  const std::string dumps = source_path("examples/dumps/two-socket-two-hub/");
  const std::string pending = example("register-file/postreset-reset-pending.toml");
  tooltest::TempDir dir;
  const tooltest::Ran dumped = run_linkinit({"dump-regs", pending});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  const std::string pending_dump = dir.write("pending.txt", dumped.out);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines, absent;
  };
  const Case cases[] = {
      {"no hub dumps",
       {"replay", "--summary", "--options", dumps + "options.toml", dumps + "socket0.txt", dumps + "socket1.txt"},
       3,
       {"  why       fatal halt e1 05: a socket's node id cannot be formed: the facing I/O hub link's peer bytes are "
        "all zero",
        "topology: 2 sockets, 0 I/O hubs, single-socket mode",
        "  I/O hub 0  absent (recorded, but its device id reads ffff: nothing answered there)"},
       {"fatal halt ff ff", "device ffff", "1 I/O hub"}},
      {"a call that asks for a reset",
       {"replay", "--summary", "--options", pending, pending_dump},
       0,
       {"  ended     ret, exit e9 (exit: a reset is pending)",
        "  reset     asked for, not performed: a replay is one call"},
       {"calls ran out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tooltest::Ran r = run_linkinit(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
    for (const std::string& text : c.absent) EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

}  // namespace

namespace {

// topo draws the [platform]'s cables over what discovery found: one that did
// not come up in red, and says so in the text.
TEST(TopoWiring, ADescribedCableThatDidNotComeUpIsRed) {
  const tooltest::Ran up = run_linkinit({"topo"});
  EXPECT_NE(up.out.find("described wiring\n  socket 0 link 0   --  I/O hub 0 link 0  up\n"), std::string::npos)
      << up.out;
  EXPECT_EQ(up.out.find("NOT UP"), std::string::npos) << up.out;
  EXPECT_EQ(run_linkinit({"topo", "--format", "dot"}).out.find("color=red"), std::string::npos);

  // A socket link missing stops discovery: the cables it never paired are red.
  const std::string halted = example("fatal-socket-link-missing.toml");
  const tooltest::Ran text = run_linkinit({"topo", halted});
  EXPECT_EQ(text.status, 3);
  EXPECT_NE(text.out.find("  socket 0 link 0   --  I/O hub 0 link 0  NOT UP: discovery did not find it paired and "
                          "trained\n"),
            std::string::npos)
      << text.out;
  const tooltest::Ran dot = run_linkinit({"topo", halted, "--format", "dot"});
  EXPECT_NE(dot.out.find("socket0 -- hub0 [label=\"described cable\\nsocket 0 link 0 --\\nI/O hub 0 link 0\\nnot "
                         "up\", style=dashed, color=red, fontcolor=red];"),
            std::string::npos)
      << dot.out;
  // One call before any reset: the cables not yet trained are red on the edge discovery drew.
  const tooltest::Ran one = run_linkinit({"topo", "--one-call", "--format", "dot"});
  EXPECT_NE(one.out.find("not trained\\nrate code 18 (index 1)\", style=dashed, color=red, fontcolor=red];"),
            std::string::npos)
      << one.out;
}

}  // namespace

namespace {

// The progress scratch register's row (bus 0, device 20, function 1, 0x90..0x9f) of a dump.
std::string scratch_row(const std::string& dump) {
  const size_t f = dump.find("\n00:14.1 ");
  const size_t row = dump.find("\n90: ", f);
  return f == std::string::npos || row == std::string::npos ? "" : dump.substr(row + 1, 51);
}

TEST(DumpRegs, AtPowerOnAfterACallAndAfterTheBoot) {
  const std::string board = example("default-platform.toml");
  struct Case {
    std::vector<std::string> extra;
    const char* row;  // 0x9c holds the progress code and status byte 2 the call left
  };
  const Case cases[] = {
      {{}, "90: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {{"--after-call", "1"}, "90: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 e8 a5"},
      {{"--after-call", "2"}, "90: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 e9"},
      {{"--after-boot"}, "90: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ea"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"dump-regs", board};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const tooltest::Ran r = run_linkinit(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(scratch_row(r.out), c.row) << (c.extra.empty() ? "power-on" : c.extra[0]);
  }
  // A call number past the end of the boot dumps the last call, and says so.
  const tooltest::Ran late = run_linkinit({"dump-regs", board, "--after-call", "9"});
  EXPECT_EQ(scratch_row(late.out), cases[3].row);
  EXPECT_NE(late.err.find("the boot ended after call 3 (complete)"), std::string::npos) << late.err;
  // Bad options are named, and nothing is printed.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"dump-regs", board, "--after-call", "0"},
                                              {"dump-regs", board, "--after-call", "1", "--after-boot"}}) {
    const tooltest::Ran r = run_linkinit(bad);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--after-call"), std::string::npos) << r.err;
  }
  // Listed in the help.
  EXPECT_NE(run_linkinit({"--help"}).out.find("dump-regs"), std::string::npos);
}

}  // namespace
