// The tools on whole calls of the module: the topology discovery leaves, and
// the scratch registers of calls that stop, read back in words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/engine/native.h"
#include "sim/input/scenario.h"
#include "sim/names/describe.h"
#include "sim/report/topology.h"
#include "tests/tools/run_tool.h"

using ::testing::HasSubstr;

namespace {

// Checks the tools against what the module leaves behind after whole calls. The topo tests run the
// command and compare its text, dot or SVG output, for two boards kept as test data and for the
// default platform. The decode test goes below the command line: it loads a board, changes a
// register, runs one call on a simulated machine and has the scratch registers described. The SVG
// tests skip themselves when the tool reports that it cannot draw.
std::string data(const char* name) { return tooltest::source_path(std::string("tests/tools/data/") + name); }

// Takes the text from the heading to the end, so an equality check on it also fails on an extra
// link or on trailing output. Without the heading, find gives npos and substr throws, which fails
// the test.
std::string links_section(const std::string& text) { return text.substr(text.find("links\n")); }

TEST(TopoCommand, TwoHubPlatform) {
  const tooltest::Ran r = tooltest::run_linkinit({"topo", data("two-hub.toml")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  socket 0   bus ff  node 08  device 2c41  revision 01  local\n"
                               "  socket 1   bus fe  node 10  device 2c41  revision 01\n"
                               "  I/O hub 0  bus 00  node 00  device 3420  revision 13\n"
                               "  I/O hub 1  bus 40  node 01  device 3420  revision 13\n"));
  // A cable is listed once, not once from each end: two sockets and two hubs with two links each
  // make eight ends, hence four lines.
  EXPECT_EQ(links_section(r.out),
            "links\n"
            "  socket 0 link 0   --  I/O hub 0 link 1  trained, rate code 24 (index 3), marked at socket 0 link 0\n"
            "  socket 0 link 1   --  socket 1 link 1   trained, rate code 24 (index 3)\n"
            "  socket 1 link 0   --  I/O hub 1 link 1  trained, rate code 22 (index 2), marked at socket 1 link 0\n"
            "  I/O hub 0 link 0  --  I/O hub 1 link 0  trained, marked at both ends\n");
}

TEST(TopoCommand, OneHubPlatformAsTextAndDot) {
  const tooltest::Ran text = tooltest::run_linkinit({"topo", data("one-hub.toml")});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("  socket 1   bus fe  node 10  device 2c70  revision 02  local\n"
                                  "  I/O hub 0  bus 00  node 02  device 3420  revision 12\n"
                                  "  I/O hub 1  absent\n"));
  EXPECT_EQ(links_section(text.out),
            "links\n"
            "  socket 0 link 0   --  I/O hub 0 link 0  trained, rate code 22 (index 2), marked at both ends\n"
            "  socket 0 link 1   --  socket 1 link 1   trained at socket 0 link 1 only, rate code 22 (index 2)\n"
            "  socket 1 link 0   --  I/O hub 0 link 1  trained, rate code 22 (index 2), marked at socket 1 link 0\n");

  const tooltest::Ran dot = tooltest::run_linkinit({"topo", data("one-hub.toml"), "--format", "dot"});
  ASSERT_EQ(dot.status, 0) << dot.err;
  EXPECT_THAT(dot.out, HasSubstr("  socket0 -- hub0 [taillabel=\"link 0\\nmarked\", headlabel=\"link 0\\nmarked\", "
                                 "label=\"rate code 22 (index 2)\", style=solid];\n"));
  // A cable trained at one end is drawn dashed and says so in its label. The \\n in these strings
  // is a backslash and an n in the output, which dot itself turns into a line break.
  EXPECT_THAT(dot.out,
              HasSubstr("  socket0 -- socket1 [taillabel=\"link 1\", headlabel=\"link 1\", "
                        "label=\"trained at socket 0 link 1 only\\nrate code 22 (index 2)\", style=dashed];\n"));
  // The absent hub is a line in the text form but must not appear at all in the drawing.
  EXPECT_THAT(dot.out, Not(HasSubstr("hub1")));
}

TEST(TopoCommand, SvgFileThroughGraphviz) {
  tooltest::TempDir dir;
  const std::string out = dir.path("two-hub.svg");
  const tooltest::Ran r = tooltest::run_linkinit({"topo", data("two-hub.toml"), "--format", "svg", "-o", out});
  // Status 69 skips the test and shows the tool's message; another nonzero status is a failure.
  if (r.status == 69) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string svg = tooltest::read_file(out);
  EXPECT_THAT(svg, HasSubstr("<svg"));
  // Graphviz writes the hyphens of an edge title as &#45;, so a search for "hub0--hub1" would find
  // nothing.
  EXPECT_THAT(svg, HasSubstr("<title>hub0&#45;&#45;hub1</title>"));
}

// A platform with one fault each: the module stops, and decode reads the
// scratch registers it left as the phase and the fatal condition.
TEST(DecodeOnTheModule, ScratchRegistersOfACallThatHalts) {
  // The progress strings follow the register from its top byte down. The first row stands for
  // a4011810: phase a4, then status bytes 2, 1 and 0 with 01, 18 and 10.
  struct Case {
    const char* fault;
    std::vector<std::pair<const char*, uint32_t>> regs;  // "BB:DD.F+OOO" and its new value
    std::vector<std::string> progress;                   // expected lines of the progress register
    const char* fatal;
  } cases[] = {
      {"socket 1 link 1 does not answer",
       {{"fe:02.5+000", 0xFFFFFFFF}},
       {"a4  link discovery", "01  discovering the socket links", "18  an agent's links all tried",
        "10  a link's block A did not answer"},
       "e1 02  link discovery of a present socket failed"},
      {"I/O hub 1's socket link reports no peer bytes",
       {{"40:11.0+0d4", 0}},
       {"a4  link discovery", "05  reading node ids and pairing", "00  not set", "00  not set"},
       "e1 05  a socket's node id cannot be formed"},
      {"socket 1 has no link marked as leading to a hub",
       {{"fe:02.0+050", 0}},
       {"a4  link discovery", "05  reading node ids and pairing"},
       "e1 04  no present socket has the node id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The board is loaded again for each case, so one fault does not carry over into the next. The
    // faults go into the scenario before make_machine, which builds the machine from it.
    sim::Scenario s = sim::load_scenario_file(data("two-hub.toml"));
    for (auto [key, value] : c.regs) {
      sim::Bdf bdf;
      unsigned off;
      // bdf and off have no value until the key is parsed, so a bad key has to stop the test here.
      ASSERT_TRUE(sim::parse_register_key(key, bdf, off));
      s.regs.set32(bdf, off, value);
    }
    sim::Machine m = sim::make_machine(s);
    sim::NativeRoute route;
    const sim::CallResult r = route.call(m, s.address, s.block);
    // The module halts by spinning and does not return, so a call that ended in another way did
    // not meet the fault and its registers would prove nothing.
    ASSERT_EQ(r.stop, sim::Stop::kSpin);
    // Device 20 is decimal, 14 in hex, so this is the function the tools print as 00:14.1. It
    // holds the progress register at 0x9C and the fatal history at 0xA0.
    const sim::Bdf scratch = sim::make_bdf(0, 20, 1);
    const std::string progress = sim::describe_progress_register(m.peek_config(scratch, 0x9C, 4));
    for (const std::string& line : c.progress) EXPECT_THAT(progress, HasSubstr(line));
    EXPECT_THAT(sim::describe_fatal_history(m.peek_config(scratch, 0xA0, 4)), HasSubstr(c.fatal));
  }
}

// Without a scenario, topo draws the built-in default platform.
TEST(TopoCommand, DefaultPlatformInEveryFormat) {
  const std::string file = tooltest::source_path("examples/default-platform.toml");
  // SVG is left out of this comparison and checked further down, because it may be unavailable;
  // the skip there comes after the text and dot checks have run.
  for (const char* format : {"text", "dot"}) {
    const tooltest::Ran builtin = tooltest::run_linkinit({"topo", "--format", format});
    ASSERT_EQ(builtin.status, 0) << builtin.err;
    EXPECT_EQ(builtin.out, tooltest::run_linkinit({"topo", file, "--format", format}).out) << format;
  }
  const tooltest::Ran text = tooltest::run_linkinit({"topo", "--one-call"});
  EXPECT_THAT(text.out, HasSubstr("topology: 2 sockets, 2 I/O hubs\nafter one call ending in ret"));
  EXPECT_THAT(text.out, HasSubstr("before any reset"));

  tooltest::TempDir dir;
  const tooltest::Ran svg = tooltest::run_linkinit({"topo", "--format", "svg", "-o", dir.path("default.svg")});
  if (svg.status == 69) GTEST_SKIP() << svg.err;
  ASSERT_EQ(svg.status, 0) << svg.err;
  const std::string drawn = tooltest::read_file(dir.path("default.svg"));
  for (const char* node :
       {"<title>socket0</title>", "<title>socket1</title>", "<title>hub0</title>", "<title>hub1</title>"})
    EXPECT_THAT(drawn, HasSubstr(node));
}

// After a boot the last call finds every link of the default platform trained.
TEST(TopoCommand, DefaultPlatformAfterABoot) {
  const tooltest::Ran one = tooltest::run_linkinit({"topo", "--one-call"});
  const tooltest::Ran boot = tooltest::run_linkinit({"topo", "--boot"});
  ASSERT_EQ(boot.status, 0) << boot.err;
  // A platform is booted unless --one-call says otherwise.
  EXPECT_EQ(tooltest::run_linkinit({"topo"}).out, boot.out);
  EXPECT_THAT(boot.out, HasSubstr("of a boot (complete), ending in ret, progress scratch register ea000000"));
  // Finding "not trained" after one call shows that the phrase does occur in this output, which
  // gives its absence after the boot a meaning.
  EXPECT_THAT(one.out, HasSubstr("not trained"));
  EXPECT_THAT(links_section(boot.out), Not(HasSubstr("not trained")));
  // The same agents either way: a boot changes what the links report, not who is there.
  auto agents = [](const std::string& t) {
    // Cuts from the agents heading up to the links heading. The lines above are left out because
    // they tell how the run ended, which differs between the two outputs.
    return t.substr(t.find("agents\n"), t.find("links\n") - t.find("agents\n"));
  };
  EXPECT_EQ(agents(boot.out), agents(one.out));
}

}  // namespace
