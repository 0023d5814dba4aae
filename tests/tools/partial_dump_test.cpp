// Replay of partial dumps: reads beyond what lspci printed of a function and
// probes of agents no dump contains are warnings, and --strict makes them
// errors with nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/tools/run_tool.h"

namespace {

using tooltest::read_file;
using tooltest::run_linkinit;
using tooltest::source_path;

const std::string kDir = "examples/dumps/two-socket-two-hub/";

// The dump with only the first `rows` rows of every function, as lspci
// prints them without root (4 rows) or with -xxx (16 rows).
std::string cut(const std::string& dump, int rows) {
  std::istringstream in(dump);
  std::string out;
  int n = 0;
  for (std::string l; std::getline(in, l);) {
    const bool row = l.size() > 4 && l.find(": ") != std::string::npos && l.find(' ') == l.find(": ") + 1 &&
                     l.find('.') == std::string::npos;
    if (!row) n = 0;
    if (row && ++n > rows) continue;
    out += l + "\n";
  }
  return out;
}

std::vector<std::string> replay_args(const std::vector<std::string>& dumps) {
  std::vector<std::string> a = {"replay", "--options", source_path(kDir + "options.toml")};
  a.insert(a.end(), dumps.begin(), dumps.end());
  return a;
}

TEST(PartialDumps, TheFullSetReplaysWithoutAWord) {
  const tooltest::Ran r =
      run_linkinit(replay_args({source_path(kDir + "socket0.txt"), source_path(kDir + "socket1.txt"),
                                source_path(kDir + "hub0.txt"), source_path(kDir + "hub1.txt")}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(PartialDumps, WarnPerFunctionReadBeyondTheDumpAndPerAgentNoDumpHolds) {
  tooltest::TempDir dir;
  const std::string hub0 = read_file(source_path(kDir + "hub0.txt"));
  struct Case {
    std::string hub0;     // I/O hub 0's dump as given
    bool with_socket1;    // socket 1's dump given
    std::string warning;  // one line of standard error
  };
  const Case cases[] = {
      {cut(hub0, 4), true,
       ": 00:14.0 (I/O hub 0 identification, second-hub bus): the dump gives 64 of its 4096 bytes and the call reads "
       "0x160, which is not among them and reads as ff; 64 bytes is what lspci prints to a user without root, or with "
       "-x: run `sudo lspci -xxxx`"},
      {cut(hub0, 16), true,
       ": 00:14.0 (I/O hub 0 identification, second-hub bus): the dump gives 256 of its 4096 bytes and the call reads "
       "0x160, which is not among them and reads as ff; 256 bytes is what lspci -xxx prints: dump with -xxxx"},
      {hub0, false,
       "linkinit: warning: the call probes socket 1 at fe:00.0+000, which no dump contains: it reads as absent; if the "
       "board has it, add its dump"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> dumps = {source_path(kDir + "socket0.txt"), dir.write("hub0.txt", c.hub0),
                                      source_path(kDir + "hub1.txt")};
    if (c.with_socket1) dumps.push_back(source_path(kDir + "socket1.txt"));
    const tooltest::Ran r = run_linkinit(replay_args(dumps));
    // Warned, not refused: the call runs and its trace is printed, however it ends.
    EXPECT_NE(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.warning + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\nout8 0080 := a0\n"), std::string::npos);

    // --strict: the same findings are errors, nothing reaches standard output or the file.
    std::vector<std::string> strict = replay_args(dumps);
    const std::string host = dir.path("host.bin");
    strict.insert(strict.end(), {"--strict", "--host-out", host});
    const tooltest::Ran s = run_linkinit(strict);
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.out, "");
    EXPECT_FALSE(std::filesystem::exists(host));
    std::string as_error = c.warning;
    if (as_error.rfind("linkinit: warning: ", 0) == 0) as_error.replace(10, 7, "error");
    EXPECT_NE(s.err.find(as_error), std::string::npos) << s.err;
    EXPECT_NE(s.err.find("--strict"), std::string::npos) << s.err;
  }
}

}  // namespace
