// linkinit log on consoles as they come off a board: the trace among other
// output, with carriage returns, time stamps, power-on line noise, cut short
// or with a changed value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tests/tools/run_tool.h"

using ::testing::HasSubstr;

namespace {

// Absolute path into the source tree, so the tests do not depend on the working directory they are
// started from.
const std::string kScenario = tooltest::source_path("examples/register-file/two-sockets-two-hubs.toml");

// Runs the trace command afresh and splits its output. The line feeds are dropped, so t[i] is the
// bare text of event i + 1; a failed run is recorded but still returns whatever was printed.
std::vector<std::string> trace_lines() {
  const tooltest::Ran r = tooltest::run_linkinit({"trace", kScenario});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Puts eol after the last line too, so two joined pieces can be appended to one another without
// running lines together.
std::string join(const std::vector<std::string>& lines, const std::string& eol = "\n") {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}

TEST(LogDiff, ConsoleNoiseAroundTheSameTraceIsNoDifference) {
  const std::vector<std::string> t = trace_lines();
  ASSERT_GT(t.size(), 100u);
  // The length 8 is needed because the literal holds a NUL, at which a plain conversion from char*
  // would stop. It covers ff, 00, 1b, the three characters [0m, CR and LF. This makes two noise
  // lines before the trace.
  std::string cap = std::string("\xff\0\x1b[0m\r\n", 8) + "board controller v1.2 booting\r\n";
  for (size_t i = 0; i < t.size(); ++i) {
    if (i == 40) cap += "ME: heartbeat 1\r\n";
    // Stamps fall on i = 3, 10, 17 and so on, and odd lines end in CR LF, so stamped lines occur
    // with both line ends: 3 with CR LF, 10 with LF alone.
    cap += (i % 7 == 3 ? "[   12.3456] " : "") + t[i] + (i % 2 ? "\r\n" : "\n");
  }
  // The prompt has no line end and still counts as the fourth skipped line, after the power-on
  // noise, the boot banner and the heartbeat.
  cap += "shell> ";
  tooltest::TempDir dir;
  const tooltest::Ran r = tooltest::run_linkinit({"log", "diff", dir.write("cap.log", cap), kScenario});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(std::to_string(t.size()) + " events, the same as the model's trace"));
  EXPECT_THAT(r.out, HasSubstr("4 other lines skipped"));
}

TEST(LogDiff, NamesTheFirstDifferenceWithItsRegisterAndContext) {
  std::vector<std::string> t = trace_lines();
  // The first read of the progress scratch register, answered differently.
  size_t at = 0;
  while (at < t.size() && t[at].rfind("rd32 00:14.1+09c = ", 0) != 0) ++at;
  // Stops the test before t[at] is read if the trace has no such read.
  ASSERT_LT(at, t.size());
  const std::string model_line = t[at];
  // Changes the last hex digit to another valid one, 0 to 1 and anything else to 0, so the line
  // stays well formed and differs in value only.
  t[at].back() = t[at].back() == '0' ? '1' : '0';
  tooltest::TempDir dir;
  const std::string path = dir.write("cap.log", "noise first\n" + join(t));
  const tooltest::Ran r = tooltest::run_linkinit({"log", "diff", path, kScenario});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.out, HasSubstr(path + ":" + std::to_string(at + 2) + ": first difference"));
  EXPECT_THAT(r.out, HasSubstr("at event " + std::to_string(at + 1) + " (call 1)"));
  EXPECT_THAT(r.out, HasSubstr("register 00:14.1+09c: I/O hub 0 scratch registers: progress scratch"));
  // Minus marks the capture's line and plus the model's, so the altered text is expected here and
  // the saved model_line below.
  EXPECT_THAT(r.out, HasSubstr("- " + t[at]));
  EXPECT_THAT(r.out, HasSubstr("+ " + model_line));
  // Needs at to be above 0. It is, since the trace opens with a different register, 0xA8, as the
  // LogShow test checks.
  EXPECT_THAT(r.out, HasSubstr("  " + t[at - 1]));  // the common line before it
}

TEST(LogDiff, CaptureCutShortOrLongerThanTheCall) {
  const std::vector<std::string> t = trace_lines();
  tooltest::TempDir dir;
  // The first missing line is t[size - 5]. In the second case nine characters of it follow without
  // a line end, and this must be reported as a cut capture with status 1, not refused as a
  // malformed line with status 2.
  struct Case {
    std::string capture;
    std::string says;
  } cases[] = {
      // stopped between lines, and in the middle of one
      {join({t.begin(), t.end() - 5}), "- (the capture ends here)"},
      {join({t.begin(), t.end() - 5}) + t[t.size() - 5].substr(0, 9), "- (the capture ends here)"},
      // a board that went on to its next call
      {join(t) + join({t.begin(), t.begin() + 3}), "+ (the model's trace ends here; --boot compares"},
  };
  // The captures share one file name, each write replacing the one before.
  for (const Case& c : cases) {
    const tooltest::Ran r = tooltest::run_linkinit({"log", "diff", dir.write("cap.log", c.capture), kScenario});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.says));
  }
}

// The boot loop's own report is a console full of other text: every call of
// it compares equal with --boot.
TEST(LogDiff, WholeBootAgainstTheBootLoop) {
  const std::string platform = tooltest::source_path("examples/default-platform.toml");
  const tooltest::Ran boot = tooltest::run_linkinit({"boot", platform, "--trace"});
  ASSERT_EQ(boot.status, 0) << boot.err;
  tooltest::TempDir dir;
  // The same platform file gives the model's side, so both sides describe the same boot.
  const tooltest::Ran r = tooltest::run_linkinit({"log", "diff", "--boot", dir.write("boot.log", boot.out), platform});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("(boot, route native)"));
}

TEST(LogCommands, MalformedCapturesAreRefusedWithTheirLine) {
  const std::vector<std::string> t = trace_lines();
  tooltest::TempDir dir;
  // The bad lines have an offset of two digits instead of three, a four-digit value for a one-byte
  // read, and device 20, above the highest device number 1f. The last two cases hold no trace line
  // at all. Each expected text starts with the file name because that is how the printed path
  // ends.
  struct Case {
    std::string name, text, says;
  } cases[] = {
      {"dropped.log", join({t[0], t[1], "wr32 00:14.1+09 := a0000000", t[3]}),
       "dropped.log:3: \"wr32 00:14.1+09 := a0000000\" starts like a trace line but is not one"},
      {"width.log", "rd8 00:14.0+160 = 0080\n", "width.log:1: \"rd8 00:14.0+160 = 0080\" starts like"},
      {"device.log", "rd32 00:20.0+000 = 00000000\n", "device.log:1: \"rd32 00:20.0+000"},
      {"empty.log", "", "empty.log: no trace line in 0 lines"},
      {"words.log", "hello\r\nworld\r\n", "words.log: no trace line in 2 lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.text);
    // Both commands must refuse the same input in the same way: status 2, which sets bad input
    // apart from the status 1 of a difference, and nothing on standard output.
    for (const auto& args :
         {std::vector<std::string>{"log", "diff", path, kScenario}, std::vector<std::string>{"log", "show", path}}) {
      const tooltest::Ran r = tooltest::run_linkinit(args);
      EXPECT_EQ(r.status, 2);
      EXPECT_THAT(r.err, HasSubstr(c.says));
      EXPECT_EQ(r.out, "");
    }
  }
  const tooltest::Ran missing = tooltest::run_linkinit({"log", "show", dir.path("none.log")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("none.log"));
}

TEST(LogShow, AnnotatesRegistersAndPostCodesByCall) {
  const std::vector<std::string> t = trace_lines();
  tooltest::TempDir dir;
  // After a banner and one whole call, the first two trace lines come again, which must be taken
  // as the start of a second call that is cut short.
  const std::string path = dir.write("cap.log", "banner\r\n" + join(t, "\r\n") + join({t[0], t[1]}, "\r\n"));
  const tooltest::Ran r = tooltest::run_linkinit({"log", "show", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("call 1\n     2  " + t[0] + "  # I/O hub 0 scratch registers: scratch register 0xA8\n"));
  EXPECT_THAT(r.out, HasSubstr("out8 0080 := a0  # post code: local socket identification\n"));
  EXPECT_THAT(r.out, HasSubstr("\ncall 2\n"));
  EXPECT_THAT(r.out,
              HasSubstr(std::to_string(t.size() + 2) + " events in 2 calls (the last cut short); 1 other lines of " +
                        std::to_string(t.size() + 3) + " skipped\n"));
}

}  // namespace
