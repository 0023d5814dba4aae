// The bundled lspci -xxxx dump set: made from its board by the generator,
// and replayed as that board.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tools/run_tool.h"

using ::testing::HasSubstr;

namespace {

const char* const kDumpSet = "examples/dumps/two-socket-two-hub/";
struct DumpFile {
  const char* name;
  std::vector<std::string> args;  // of dump-regs after the board
} const kDumpFiles[] = {
    {"hub0.txt", {"--bus", "00"}},
    {"hub1.txt", {"--bus", "40", "--domain"}},
    {"socket0.txt", {"--bus", "ff"}},
    {"socket1.txt", {"--bus", "fe"}},
};

std::string in_set(const std::string& name) { return std::string(kDumpSet) + name; }

// The bundled dumps are what the generator makes of the board today.
TEST(BundledDumps, AreTheBoardTheyWereMadeFrom) {
  for (const DumpFile& f : kDumpFiles) {
    std::vector<std::string> args{"dump-regs", in_set("board.toml")};
    args.insert(args.end(), f.args.begin(), f.args.end());
    // Run from the source tree so the command in the header reads the same.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(LINKINIT_SOURCE_DIR);
    const tooltest::Ran r = tooltest::run_linkinit(args);
    std::filesystem::current_path(cwd);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tooltest::read_file(tooltest::source_path(in_set(f.name)))) << f.name << " is stale";
  }
}

std::vector<std::string> replay_args() {
  std::vector<std::string> args{"replay"};
  for (const DumpFile& f : kDumpFiles) args.push_back(tooltest::source_path(in_set(f.name)));
  args.insert(args.end(), {"--options", tooltest::source_path(in_set("options.toml"))});
  return args;
}

TEST(BundledDumps, ReplayAsTheBoardRunsThroughACompleteCall) {
  const tooltest::Ran replayed = tooltest::run_linkinit(replay_args());
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  const tooltest::Ran traced = tooltest::run_linkinit({"trace", tooltest::source_path(in_set("board.toml"))});
  // The board's trace, then boot's block for the call.
  ASSERT_GT(replayed.out.size(), traced.out.size());
  EXPECT_EQ(replayed.out.substr(0, traced.out.size() + 1), traced.out + "\n");
  EXPECT_THAT(replayed.out, HasSubstr("out8 0080 := ea\nwr32 00:14.1+09c := ea000000\nret\n"));
  EXPECT_THAT(replayed.out.substr(traced.out.size()), HasSubstr("\n  ended     ret, exit ea (complete)\n"));
}

// The folder of the set is the set: its dumps and its options.toml. What a
// glob of the folder brings along beside the dumps is refused by name.
TEST(BundledDumps, ReplayOfTheFolderIsReplayOfItsDumpsAndOptions) {
  const tooltest::Ran listed = tooltest::run_linkinit(replay_args());
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string folder = tooltest::source_path(kDumpSet);
  tooltest::TempDir empty;
  empty.write("notes.md", "no dumps here\n");
  const std::string nothing = empty.path("");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // in the one line of standard error, for status 2
  } cases[] = {
      {{"replay", folder}, 0, ""},
      {{"replay", folder.substr(0, folder.size() - 1)}, 0, ""},  // without the slash
      {{"replay", tooltest::source_path(in_set("board.toml")), tooltest::source_path(in_set("hub0.txt"))},
       2,
       "board.toml: a TOML file, not an lspci dump: give options with --options, or name the folder"},
      {{"replay", nothing}, 2, nothing + ": no lspci dumps (*.txt, *.lspci) in this folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const tooltest::Ran r = tooltest::run_linkinit(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, listed.out);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_THAT(r.err, HasSubstr(c.err));
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
  }
}

TEST(BundledDumps, ReplayOnTheEmulatedRouteMatchesTheNativeOne) {
  std::vector<std::string> args = replay_args();
  args.insert(args.end(), {"--route", "emulated"});
  const tooltest::Ran emulated = tooltest::run_linkinit(args);
  if (emulated.status == 2 && emulated.err.find("not available in this build") != std::string::npos)
    GTEST_SKIP() << emulated.err;
  ASSERT_EQ(emulated.status, 0) << emulated.err;
  EXPECT_EQ(emulated.out, tooltest::run_linkinit(replay_args()).out);
}

}  // namespace
