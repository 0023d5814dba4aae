// Progress scratch register, fatal history and post port bytes in words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/codes.h"
#include "sim/names/describe.h"
#include "tests/tools/run_tool.h"

using namespace linkinit;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Checks how register values and port bytes are put into words, first by calling the describe
// functions directly and then by running the decode command. Most direct tests pick one line of a
// multi-line description by its label and match a phrase there, which ties the phrase to its
// field. The command tests look at the exit status and at both output streams. The tests share the
// line helpers and a constant table of progress codes, but no state that changes.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The line of a description that starts with label ("status byte 1").
std::string line_of(const std::string& text, const std::string& label) {
  // rfind at position 0 is a prefix test. The two spaces after the label close it, so asking for
  // "status byte" would not return the line of "status byte 1", where one space and a digit
  // follow.
  for (const std::string& l : split_lines(text))
    if (l.rfind("  " + label + "  ", 0) == 0) return l;
  return "(no line " + label + " in:\n" + text + ")";
}

// The first test sorts the 256 byte values by this list. A code that the tool describes as
// progress but that is left out here falls into that test's last branch and fails, so a new code
// belongs in both places.
constexpr uint8_t kProgressCodes[] = {
    progress::kIdentifyLocalSocket, progress::kPublishContext,
    progress::kProbeAgents,         progress::kStrapTopology,
    progress::kLinkDefaults,        progress::kDiscoverLinks,
    progress::kPreResetHubLinks,    progress::kPreResetRate,
    progress::kLinkParameters,      progress::kLinkParametersDone,
    progress::kSocketPorts,         progress::kAfterReset,
    progress::kPerHubSteps,         progress::kRouting,
    progress::kHubFabric,           progress::kHubE0,
    progress::kFinalOutcome,        progress::kComplete,
    progress::kExitResetPending,    progress::kExitRunFlag0,
};

TEST(Decode, EveryPostPortByteIsAProgressCodeAFatalMajorOrNothingTheModuleSends) {
  const std::set<uint8_t> progress(std::begin(kProgressCodes), std::end(kProgressCodes));
  const std::set<uint8_t> fatal{fatal::kStrapMajor, fatal::kDiscoveryMajor, fatal::kHubPeerMajor};
  const std::set<uint8_t> status_only{exit_code::kRateChange, exit_code::kRunFlag1};
  std::set<std::string> names;
  // The counter must be wider than a byte: a uint8_t would step from 255 back to 0 and the loop
  // would never end.
  for (unsigned b = 0; b < 256; ++b) {
    const std::string d = sim::describe_port_byte(uint8_t(b));
    SCOPED_TRACE(d);
    if (progress.count(uint8_t(b))) {
      EXPECT_THAT(d, HasSubstr("progress code: "));
      names.insert(sim::progress_name(uint8_t(b)));
    } else if (fatal.count(uint8_t(b))) {
      EXPECT_THAT(d, HasSubstr("fatal halt: "));
    } else if (status_only.count(uint8_t(b))) {
      EXPECT_THAT(d, HasSubstr("not sent to the post port"));
    } else {
      EXPECT_THAT(d, HasSubstr("not a byte the module sends"));
    }
  }
  // Two codes with one name leave the set of names smaller than the set of codes. Both sides are
  // sets, so a value listed twice in the table does not upset the count.
  EXPECT_EQ(names.size(), progress.size()) << "two progress codes share a name";
}

TEST(Decode, FatalHistoryReadsTheLatestPairFromTheUpperHalf) {
  // The register holds two pairs of major and minor byte: e1 05 in the upper half is the latest,
  // e1 02 in the lower half the one before. A half of zero, as in the next value, means nothing
  // was recorded there.
  const std::string d = sim::describe_fatal_history(0xE105E102);
  EXPECT_THAT(line_of(d, "latest"), StartsWith("  latest  e1 05  a socket's node id cannot be formed"));
  EXPECT_THAT(line_of(d, "before"), StartsWith("  before  e1 02  link discovery of a present socket"));

  const std::string one = sim::describe_fatal_history(0xE3040000);
  EXPECT_THAT(line_of(one, "latest"), HasSubstr("neither of its links leads to I/O hub 0"));
  EXPECT_THAT(line_of(one, "before"), HasSubstr("none recorded"));

  // Here e1 is a known major, so the answer can name the minor 07 as the unknown part; 0x1234
  // below has no known major and is turned down as a whole.
  EXPECT_THAT(line_of(sim::describe_fatal_history(0x0000E107), "before"), HasSubstr("minor 07 is not one"));
  EXPECT_THAT(line_of(sim::describe_fatal_history(0x12340000), "latest"), HasSubstr("not a fatal code"));
}

TEST(Decode, EveryFatalPairHasItsOwnCondition) {
  const std::pair<uint8_t, uint8_t> pairs[] = {
      {fatal::kStrapMajor, fatal::kStrapSocketMissing}, {fatal::kDiscoveryMajor, fatal::kSocketLinkMissing},
      {fatal::kDiscoveryMajor, fatal::kHubLinkMissing}, {fatal::kDiscoveryMajor, fatal::kNodeUnmatched},
      {fatal::kDiscoveryMajor, fatal::kNodeIdUnformed}, {fatal::kHubPeerMajor, fatal::kHub1PeerMissing},
  };
  std::set<std::string> seen;
  for (auto [major, minor] : pairs) {
    const std::string c = sim::fatal_condition(major, minor);
    EXPECT_FALSE(c.empty());
    seen.insert(c);
    // In either half of the register the pair reads the same.
    const uint32_t pair = uint32_t(major) << 8 | minor;
    // For major e1 and minor 05 the pair is 0xE105, and the shift makes it 0xE1050000: a latest
    // pair with nothing before it.
    EXPECT_THAT(line_of(sim::describe_fatal_history(pair << 16), "latest"), HasSubstr(c));
    EXPECT_THAT(line_of(sim::describe_fatal_history(pair), "before"), HasSubstr(c));
  }
  EXPECT_EQ(seen.size(), std::size(pairs));
}

// The same status byte value means what the phase under the progress code says.
TEST(Decode, StatusBytesInTheTermsOfTheirPhase) {
  // A row asks about one line, so a register returns in several rows when more than one of its
  // bytes is tested. 0xA4011210 splits into phase a4, status byte 2 = 01, byte 1 = 12 and byte 0 =
  // 10. The value 02 in status byte 2 speaks of the answering socket under a2, of disagreeing
  // rates under a5 and of I/O hub links under a7.
  struct Case {
    uint32_t reg;
    const char* byte;
    const char* says;
  } cases[] = {
      {0xA2020000, "status byte 2", "exactly one socket answered"},
      {0x03050000, "status byte 2", "strap's links checked"},
      {0xA4011210, "status byte 2", "discovering the socket links"},
      {0xA4011210, "status byte 1", "checking that its block A answers"},
      {0xA4011210, "status byte 0", "did not answer"},
      {0xA4031800, "status byte 1", "stays here when one did not answer"},
      {0xA5020000, "status byte 2", "rates disagree"},
      {0xA5080001, "status byte 0", "target rate code"},
      {0xA5E80000, "status byte 2", "rate-change reset is pending"},
      {0xA5EB0000, "status byte 2", "run flag bit 1"},
      {0xA7020000, "status byte 2", "I/O hub links"},
      {0xA7010103, "status byte 1", "link 1"},
      {0xA7010103, "status byte 0", "parameter registers X, Y and Z"},
      {0xA8020000, "status byte 2", "socket ports done"},
      {0xA8010003, "status byte 0", "port B in use"},
      {0xA8E80000, "status byte 2", "left from an earlier call"},
      {0xAA010100, "status byte 1", "single-hub link parameters"},
      {0xAA020300, "status byte 1", "feature 2 on links between I/O hubs"},
      {0xAA030100, "status byte 1", "single-hub tuning of I/O hub 0 done"},
      {0xAB020000, "status byte 2", "node mask register 0x44"},
      {0xAC010000, "status byte 2", "fixed-target path"},
      {0xAD100000, "status byte 2", "register 0x5C"},
      {0xAD0F0000, "status byte 2", "not a value this phase writes"},
      {0xAE060000, "status byte 2", "register 0xE0 written"},
      {0xA0000001, "status byte 0", "this phase sets no status byte 0"},
      // Discovery marks bytes 1 and 0 only after byte 2.
      {0xA4001110, "status byte 1", "only beside status byte 2 = 1 or 3, and here it is 0"},
  };
  for (const Case& c : cases) {
    const std::string d = sim::describe_progress_register(c.reg);
    SCOPED_TRACE(d);
    EXPECT_THAT(line_of(d, c.byte), HasSubstr(c.says));
  }
}

TEST(Decode, ValueWithoutAProgressCode) {
  EXPECT_THAT(line_of(sim::describe_progress_register(0), "progress code"), HasSubstr("has not reported"));
  // e8 is a known code whose place is status byte 2, as in 0xA5E80000 above, so in the top byte it
  // gets a different answer from 0x55, which is no code.
  EXPECT_THAT(line_of(sim::describe_progress_register(0xE8000000), "progress code"),
              HasSubstr("shown in status byte 2 only"));
  EXPECT_THAT(line_of(sim::describe_progress_register(0x55000000), "progress code"),
              HasSubstr("not a progress code the module sends"));
}

TEST(DecodeCommand, ChoosesTheRegisterByOptionAndDigits) {
  // Without an option the digits decide, not counting 0x: eight select the progress register, two
  // a port byte. An option overrides the count, so --port reads the eight digits 000000e1 as the
  // byte e1.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* first_line;
  } cases[] = {
      {{"decode", "0xA4001110"}, 0, "progress scratch register a4001110"},
      {{"decode", "a4011210"}, 0, "progress scratch register a4011210"},
      {{"decode", "--fatal", "0xE105E102"}, 0, "fatal history register e105e102"},
      {{"decode", "0xa4"}, 0, "post port byte a4: progress code"},
      {{"decode", "--port", "000000e1"}, 0, "post port byte e1: fatal halt"},
  };
  for (const Case& c : cases) {
    const tooltest::Ran r = tooltest::run_linkinit(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.out, StartsWith(c.first_line));
    EXPECT_EQ(r.err, "");
  }
}

TEST(DecodeCommand, BadValuesAreUsageErrors) {
  // In turn: a digit that is not hex, nine digits, a port value above ff, and two options that
  // exclude each other. The first row names its type because the element type of the braced list
  // is deduced from it.
  for (std::vector<std::string> args : {std::vector<std::string>{"decode", "0xA4G"},
                                        {"decode", "123456789"},
                                        {"decode", "--port", "0x100"},
                                        {"decode", "--port", "--fatal", "1"}}) {
    const tooltest::Ran r = tooltest::run_linkinit(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_NE(r.err, "") << args.back();
  }
}

}  // namespace
