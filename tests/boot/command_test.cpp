// linkinit boot: what it prints and its exit status for each way a boot ends.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/models/default_platform.h"
#include "tests/tools/run_tool.h"

namespace {

using tooltest::run_linkinit;

// Builds the path from LINKINIT_SOURCE_DIR rather than from the working directory. The JSON test
// compares the report's "scenario" field with this same string, so the command has to echo the
// path exactly as it was given.
std::string example(const std::string& name) { return std::string(LINKINIT_SOURCE_DIR) + "/examples/" + name; }

// Matches a whole line, not a part of one. The newline put in front lets the first line match too,
// and the last line matches if the text ends in a newline. With the text "call 10\n", the line
// "call 1" is not found, because "\ncall 1\n" needs a line end right after the 1.
bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Counts overlapping matches, since the search resumes one character after the last hit and not
// after its end. That matters for a pattern such as "\nret\n": in "\nret\nret\n" the hits at 0 and
// 4 share a newline, and skipping five characters would miss the second.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Ties each exit status to the sentence that explains it: 0 complete, 2 bad input, 3 fatal halt, 4
// boot loop, 5 stopped early. A status and its line are checked on the same run, so they cannot
// drift apart.
TEST(BootCommand, ExitStatusTellsHowTheBootEnded) {
  tooltest::TempDir dir;
  std::string stopping(sim::default_platform_text());
  // The 20 is the length of "link_tuning_mode = 1", so the text is put back with run_flags on the
  // next line, inside the same table. If the default platform no longer holds that text, find
  // gives npos and replace throws, which fails the test instead of booting an unchanged platform.
  stopping.replace(stopping.find("link_tuning_mode = 1"), 20, "link_tuning_mode = 1\nrun_flags = 1");
  const std::string stop = dir.write("stop.toml", stopping);
  // The unknown key stands on the third line, which is the 3 in the expected message.
  const std::string bad = dir.write("bad.toml", "[platform]\n[platform.hub0]\nspeed = 3\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;  // in the output, or in the error output for status 2
  } cases[] = {
      {{"boot"}, 0, "boot: complete after 3 calls: call 3 completed and asked for no reset"},
      {{"boot", example("fatal-socket-link-missing.toml")},
       3,
       "  why       fatal halt e1 02: link discovery of a present socket failed"},
      {{"boot", example("boot-loop.toml"), "--max-calls", "2"},
       4,
       "boot: boot loop after 2 calls: no complete call in 2 calls"},
      {{"boot", "--keep-output", "--max-calls", "3"},
       4,
       "  why       the rate-change bit (result_flags bit 8) was left in the output area by an earlier call"},
      {{"boot", stop}, 5, "boot: stopped early after 3 calls: call 3 returned early and asked for no reset"},
      {{"boot", bad},
       2,
       "linkinit: " + bad +
           ":3: platform.hub0.speed: unknown key (expected one of vendor_id, device_id, revision, node_id, "
           "rate_field, strap, second_hub, link0, link1)"},
      {{"boot", dir.path("missing.toml")},
       2,
       "linkinit: " + dir.path("missing.toml") + ": cannot open the scenario file: No such file or directory"},
  };
  for (const Case& c : cases) {
    // The last argument is the most telling one for a label; back() needs each case to have at
    // least the command name.
    SCOPED_TRACE(c.args.back());
    const tooltest::Ran r = run_linkinit(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(has_line(c.status == 2 ? r.err : r.out, c.line)) << r.out << r.err;
  }
  // Zero calls is refused as a bad option value, so it shares status 2 with bad files. Only the
  // status is checked here.
  EXPECT_EQ(run_linkinit({"boot", "--max-calls", "0"}).status, 2);
}

// Compares a boot of chip models, where a reset is carried out, with register-file boots, where it
// is only asked for. The wording of the reset lines is what tells the two apart, so each kind also
// lists the other's wording as absent.
TEST(BootCommand, EachCallShowsItsProgressExitOutcomeAndReset) {
  // A register file has no chip models: the reset line says what the module
  // asked for and that the registers did not change, never that it happened.
  const std::string rate_file = example("register-file/rate-change.toml");
  const std::string settings_file = example("register-file/postreset-reset-pending.toml");
  struct Case {
    std::vector<std::string> args;
    int status;
    // An entry of lines must match a complete output line, in any order and any number of times.
    // An entry of absent is looked for as a plain substring, so it also fails when it turns up
    // inside a longer line.
    std::vector<std::string> lines, absent;
  } cases[] = {
      {{"boot"},
       0,
       {
           "call 1",
           "  progress  a0  local socket identification",
           "  ended     ret, exit e8 (exit: a rate-change reset is pending) in status byte 2",
           "  why       the wanted rate index 3 differs from the I/O hubs' rate",
           // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line, split to fit
           "  outcome   result_flags 00000106 (reset requested, rate change), reset_kind 2, rate_result 3, rate_index "
           "0",
           "  reset     hub rate field 2 (rate code 24), then a platform reset",
           "  reset     platform reset for the programmed settings (reset_kind 1)",
           "  ended     ret, exit ea (complete)",
           "rate: index 3 (rate code 24)",
           "  I/O hub 0 link 1  --  I/O hub 1 link 1  trained, marked at both ends",
       },
       {"rd32", "chip models"}},
      {{"boot", rate_file, "--max-calls", "2"},
       4,
       {"  reset     the module asked for hub rate field 2 (rate code 24) and a platform reset; with no chip models "
        "nothing changed on the registers",
        "  reset     asked for, not performed: the calls ran out"},
       {"  reset     hub rate field 2 (rate code 24), then a platform reset"}},
      {{"boot", settings_file},
       0,
       {"  reset     the module asked for a platform reset for the programmed settings (reset_kind 1); with no chip "
        "models nothing changed on the registers",
        "  ended     ret, exit ea (complete)"},
       {"  reset     platform reset for the programmed settings (reset_kind 1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "the default platform");
    const tooltest::Ran r = run_linkinit(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    for (const std::string& text : c.absent) EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

TEST(BootCommand, TraceAndJsonReports) {
  const tooltest::Ran traced = run_linkinit({"boot", "--trace"});
  ASSERT_EQ(traced.status, 0) << traced.err;
  EXPECT_TRUE(has_line(traced.out, "wr32 ff:02.1+09c := 00b20000")) << "the sweep's choice for socket 0 link 0";
  // One "ret" line per module call: the default platform completes after 3 calls, so the trace
  // must hold exactly three.
  EXPECT_EQ(count(traced.out, "\nret\n"), 3u);

  const tooltest::Ran json = run_linkinit({"boot", "--json", example("two-sockets-two-hubs.toml")});
  // Stops here on a failed run, since parsing output that is not JSON would throw and hide the
  // error text.
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc.at("schema_version"), 1);
  EXPECT_EQ(doc.at("scenario"), example("two-sockets-two-hubs.toml"));
  EXPECT_EQ(doc.at("end"), "complete");
  // Must be an ASSERT: the indexing below is on a const document, where operator[] does no bounds
  // check.
  ASSERT_EQ(doc.at("calls").size(), 2u);
  EXPECT_EQ(doc["calls"][0]["exit_code"], (nlohmann::json{{"value", "0xe9"}, {"name", "exit: a reset is pending"}}));
  EXPECT_EQ(doc["calls"][1]["exit_code"]["value"], "0xea");
  EXPECT_EQ(doc.at("rate"), (nlohmann::json{{"index", 3}, {"code", 24}}));
  EXPECT_EQ(json.out.find("call 1"), std::string::npos) << "no text report with --json";
}

TEST(BootCommand, EmulatedRoutePrintsTheSameBoot) {
  const tooltest::Ran native = run_linkinit({"boot"});
  const tooltest::Ran emulated = run_linkinit({"boot", "--route", "emulated"});
  // Skips only if the run failed and says the route is not available. Any other failure goes on to
  // the checks below and fails the test.
  if (emulated.status != 0 && emulated.err.find("not available") != std::string::npos) GTEST_SKIP() << emulated.err;
  EXPECT_EQ(emulated.status, 0) << emulated.err;
  // The whole report is compared byte for byte, so the text may not mention which route ran.
  EXPECT_EQ(emulated.out, native.out);
}

}  // namespace

namespace {

TEST(BootCommand, PrintsTheBoardFileWarningsAndStillBoots) {
  tooltest::TempDir dir;
  const std::string board =
      dir.write("b.toml",
                "[host]\ntop_bus = 0\n[platform]\n[platform.socket0]\n[platform.hub0]\n[platform.wires]\n"
                "\"socket0.link0\" = \"hub0.link0\"\n");
  const tooltest::Ran r = run_linkinit({"boot", board});
  // The warning goes to standard error and the report to standard output, so both are checked to
  // show that the boot went on.
  EXPECT_NE(r.err.find("linkinit: warning: " + board + ":2: host.top_bus: 0x0 matches no socket"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("socket 0   absent"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// Every fatal halt, self-reset and boot loop names the register read that
// decided it, in text and in JSON.
TEST(BootCommand, NamesTheCulpritOfEveryHaltResetAndLoop) {
  struct Case {
    const char* example;
    // The same string serves both formats because it holds no character that JSON would escape.
    const char* culprit;
  };
  const Case cases[] = {
      {"fatal-strap-socket-missing.toml",
       "socket 0: ff:00.0+000 = ffff (vendor identifier: the strap names this socket and it does not answer its "
       "probe)"},
      {"fatal-socket-link-missing.toml", "socket 0 link 1: ff:02.5+080 = 00000000 (link status: not cabled)"},
      {"fatal-hub-link-missing.toml", "I/O hub 0 link 1: 00:0d.1+840 = 00000000 (link status: not cabled)"},
      {"fatal-no-peer-report.toml",
       "I/O hub 0 link 0: 00:10.0+0d8 = 00000000 (peer report bytes 4..7: the peer bytes are all zero)"},
      {"fatal-socket-node-unmatched.toml",
       "I/O hub 1 link 1: 80:11.0+0d8 = 01000000 (peer report bytes 4..7: reports a node id that no present socket "
       "with a link to a hub carries)"},
      {"untrained-link-reset.toml",
       "I/O hub 0 link 1: 00:0d.1+840 = 00000001 (link status: cabled, not trained); socket 1: fe:00.0+0c0 = "
       "0000000a (link field register: field never set)"},
      {"strap-both-links.toml",
       "I/O hub 0: 00:14.2+0d4 = 01000c00 (strap: strapped: single-socket mode, whose all-links-up count misses the "
       "links trained)"},
      {"boot-loop.toml",
       "I/O hub 0 link 1: 00:0d.1+840 = 00000001 (link status: cabled, not trained); socket 1: fe:00.0+0c0 = "
       "80808000 (link field register: field never set)"},
  };
  for (const Case& c : cases) {
    const tooltest::Ran text = run_linkinit({"boot", example(c.example)});
    // The closing newline pins the end of the culprit text, so extra words after it would fail. In
    // the JSON check below, the closing quote does the same job.
    EXPECT_NE(text.out.find(std::string("  culprit   ") + c.culprit + "\n"), std::string::npos) << c.example << "\n"
                                                                                                << text.out;
    const tooltest::Ran json = run_linkinit({"boot", "--json", example(c.example)});
    EXPECT_NE(json.out.find(std::string("\"culprit\": \"") + c.culprit + "\""), std::string::npos)
        << c.example << "\n"
        << json.out.substr(0, 400);
  }
  // A boot loop names it once more at the end; a complete boot names none.
  EXPECT_NE(run_linkinit({"boot", example("boot-loop.toml")}).out.find("\nculprit: I/O hub 0 link 1: "),
            std::string::npos);
  // The bare word is searched for, so this covers both the indented line of a call and the
  // unindented one at the end of a loop.
  EXPECT_EQ(run_linkinit({"boot"}).out.find("culprit"), std::string::npos);
}

}  // namespace
