// linkinit faults as a user runs it: bad options refused with one message,
// shards that add up to the whole run, and reproducers that reproduce.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// POSIX leaves this declaration to the program; the spawned linkinit gets the test's own
// environment through it.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Exit codes are never negative, so a status of -1 can only mean that linkinit did not start or
// did not exit normally.
struct Ran {
  int status = -1;
  std::string out, err;
};

using Dir = fixture::TempDir;

// Runs linkinit in dir, output into files so a long report cannot fill a
// pipe; standard input from `input` when given.
Ran linkinit(std::vector<std::string> args, const Dir& dir, const std::string& input = "") {
  const std::string exe = std::string(LINKINIT_BINARY_DIR) + "/bin/linkinit";
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = dir / ".stdout", err = dir / ".stderr", cwd = dir / "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!input.empty()) posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  Ran r;
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = fixture::read_file(out);
  r.err = fixture::read_file(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// The exit status of a command line as /bin/sh runs it.
int through_shell(const std::string& line) {
  std::string sh = "/bin/sh", c = "-c", l = line;
  char* argv[] = {sh.data(), c.data(), l.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string example(const char* name) { return std::string(LINKINIT_SOURCE_DIR) + "/examples/" + name; }

TEST(FaultsCommand, BadInputIsRefused) {
  Dir d;
  d.write("junk.json", "{\"scenario\": ");
  d.write("array.json", "[1, 2]");
  const Ran shard = linkinit({"faults", "--sample", "3", "--shard", "1/2", "--json"}, d);
  ASSERT_EQ(shard.status, 0) << shard.err;
  d.write("s1.json", shard.out);
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"shard out of range", {"faults", "--shard", "4/3"}, "--shard: expected K/N with 1 <= K <= N, found \"4/3\""},
      {"shard not a fraction", {"faults", "--shard", "2of3"}, "--shard: expected K/N, two numbers such as 2/8"},
      {"shard count past 32 bits",
       {"faults", "--shard", "1/4294967297"},
       "--shard: expected K/N, two numbers such as 2/8 with N at most 4294967295, found \"1/4294967297\""},
      {"shard index past 32 bits", {"faults", "--shard", "4294967296/4294967295"}, "--shard: expected K/N"},
      {"unknown kind", {"faults", "--kinds", "read-ones,bit-rot"}, "--kinds: \"bit-rot\" is no fault kind; expected"},
      {"malformed injection", {"faults", "--only", "read-ones:x"}, "--only: \"read-ones:x\" names no injection"},
      {"injection the boot does not offer",
       {"faults", "--only", "read-ones:1:999999"},
       "--only: read-ones:1:999999 is not among the"},
      {"scenario without chip models",
       {"faults", example("register-file/minimal.toml")},
       "minimal.toml: faults are injected into a boot on the chip models; the scenario has no [platform]"},
      {"report that is no JSON", {"faults", "--merge", d / "junk.json"}, "junk.json: not JSON: "},
      {"report that is no object", {"faults", "--merge", d / "array.json"}, "array.json: expected a JSON object"},
      {"shards missing", {"faults", "--merge", d / "s1.json"}, "--merge: shard 2/2 is missing"},
      {"a shard twice",
       {"faults", "--merge", d / "s1.json", d / "s1.json"},
       "s1.json: \"shard\": 1/2 again; " /* the first file has it already */},
      {"merge with a scenario",
       {"faults", "--merge", d / "s1.json", "--sample", "2"},
       "--merge adds up reports; it takes no scenario, --kinds, --sample, --shard, --only, --route or --repro-dir"},
      {"only on several scenarios",
       {"faults", example("boot-loop.toml"), example("minimal-board.toml"), "--only", "reset-lost:1"},
       "--only replays one injection: it takes one scenario file and one route"},
      {"a route twice", {"faults", "--route", "native,native"}, "--route: native named twice"},
      {"a route faults do not run on", {"faults", "--route", "native,qemu"}, "--route: \"qemu\" is no route"},
      {"a folder without board files",
       {"faults", std::string(LINKINIT_SOURCE_DIR) + "/examples/dumps"},
       "/examples/dumps: a folder without board files (*.toml with a [platform] section)"},
      {"a reproducer directory for a replay",
       {"faults", example("boot-loop.toml"), "--only", "reset-lost:1", "--repro-dir", "r"},
       "--only replays a reproducer; it writes none, so it takes no --repro-dir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran r = linkinit(c.args, d);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(d / "faults-repro"));
  }
}

// A shard's report is believed only as far as its figures agree with one
// another and with the other shards: each edit below makes one shard lie.
TEST(FaultsCommand, MergeRefusesShardsThatDoNotAddUp) {
  Dir d;
  const std::vector<std::string> base{"faults", "--sample", "4", "--json", example("boot-loop.toml")};
  std::vector<std::string> shards;
  for (const char* k : {"1/2", "2/2"}) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--shard", k});
    const Ran r = linkinit(args, d);
    ASSERT_LE(r.status, 1) << r.err;
    shards.push_back(r.out);
  }
  d.write("s2.json", shards[1]);
  // The first `from` in the document, or in its campaigns when `inside` is set.
  auto edited = [&](const std::string& from, const std::string& to, bool inside = false) {
    std::string t = shards[0];
    const size_t at = t.find(from, inside ? t.find("\"campaigns\"") : 0);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
  };
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"a count past what a run makes", edited("\"hang\": 0", "\"hang\": 18446744073709551615", true),
       "s1.json: \"campaigns[0].counts\": add up past 2^64 - 1"},
      {"counts that are not the injections", edited("\"boot loop\": ", "\"boot loop\": 1", true),
       "s1.json: \"campaigns[0].counts\": add up to"},
      {"another schema", edited("\"schema_version\": 1", "\"schema_version\": 99"),
       "s1.json: \"schema_version\": is 99; this linkinit reads reports of schema 1"},
      {"another image", edited("\"sha256\": \"", "\"sha256\": \"00"), "made with another firmware image than"},
      {"another tool", edited("\"version\": \"", "\"version\": \"9."), "made by linkinit 9."},
      {"a failure the counts do not have",
       edited("\"failures\": []",
              "\"failures\": [{\"scenario\": \"" + example("boot-loop.toml") +
                  "\", \"route\": \"native\", \"injection\": \"reset-lost:1\", \"outcome\": \"hang\", "
                  "\"description\": \"\", \"detail\": \"\", \"reproducer\": \"\"}]"),
       "s1.json: \"failures\": lists 1 contract breaks and hangs of"},
      {"a shard of another run", edited("\"sample\": 4", "\"sample\": 5"), "a shard of another run than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.write("s1.json", c.text);
    // The edited shard second, so that a check between shards has the honest one first.
    const Ran r = linkinit({"faults", "--merge", d / "s2.json", d / "s1.json"}, d);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  d.write("s1.json", shards[0]);
  EXPECT_LE(linkinit({"faults", "--merge", d / "s1.json", d / "s2.json"}, d).status, 1) << "the honest pair merges";
}

// Three shards merged give what one unsharded run gives, to the byte.
TEST(FaultsCommand, MergedShardsEqualTheWholeRun) {
  Dir d;
  for (const char* scenario : {"", "two-sockets-one-hub.toml"}) {
    SCOPED_TRACE(scenario);
    std::vector<std::string> base{"faults", "--sample", "25", "--json"};
    // Guarded because example() would turn a name without characters into the path of the examples
    // directory.
    if (*scenario) base.push_back(example(scenario));
    const Ran whole = linkinit(base, d);
    // A run that finds failures exits with 1 and still prints a full report, so only a refusal
    // stops the test here.
    ASSERT_LE(whole.status, 1) << whole.err;
    std::vector<std::string> merge{"faults", "--json", "--merge"};
    for (int k = 1; k <= 3; ++k) {
      std::vector<std::string> args = base;
      // Each shard repeats the options of the whole run, since the shards split one and the same
      // selection. The second pass of the loop adds --shard 2/3.
      args.insert(args.end(), {"--shard", std::to_string(k) + "/3"});
      const Ran part = linkinit(args, d);
      ASSERT_LE(part.status, 1) << part.err;
      // Guards against a --shard that has no effect, where each part would already be the whole
      // report.
      EXPECT_NE(part.out, whole.out);
      d.write("shard" + std::to_string(k) + ".json", part.out);
      merge.push_back(d / ("shard" + std::to_string(k) + ".json"));
    }
    const Ran merged = linkinit(merge, d);
    // The merged status has to reflect failures found in any shard, just as the whole run's does.
    EXPECT_EQ(merged.status, whole.status) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
  }
}

// A run over a folder of board files on both routes, cut into shards that
// GNU parallel runs side by side: the shards' reports merge into exactly
// the report of the run in one piece. The folder's register-file scenario
// has no chip models and is passed over.
TEST(FaultsCommand, ShardsOnAJobRunner) {
  Dir d;
  if (through_shell("command -v parallel > /dev/null") != 0)
    GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel, which scripts/setup installs)";
  const std::string boards = d / "boards";
  fs::create_directories(boards);
  for (const char* f : {"minimal-board.toml", "boot-loop.toml", "register-file/minimal.toml"})
    fs::copy_file(example(f), boards + "/" + fs::path(f).filename().string());
  const Ran whole = linkinit({"faults", "boards", "--route", "native,emulated", "--sample", "3", "--json"}, d);
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_NE(whole.out.find("\"route\": \"emulated\""), std::string::npos);
  EXPECT_EQ(whole.out.find("register-file"), std::string::npos);
  const std::string exe = std::string(LINKINIT_BINARY_DIR) + "/bin/linkinit";
  const std::string run = "cd '" + d / "" + "' && parallel --will-cite -j 4 \"'" + exe +
                          "' faults boards --route native,emulated --sample 3 --shard {}/4 --json > shard-{}.json\" "
                          "::: 1 2 3 4";
  ASSERT_EQ(through_shell(run), 0) << run;
  const Ran merged = linkinit(
      {"faults", "--json", "--merge", d / "shard-1.json", d / "shard-2.json", d / "shard-3.json", d / "shard-4.json"},
      d);
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, whole.out);
}

// Every lost write of the untrained-link example: the one that hangs the
// board gets a reproducer, which replays to the same hang; a reproducer path
// that holds something else is left alone and the run refused.
TEST(FaultsCommand, FailuresComeWithReproducers) {
  Dir d;
  const std::string scenario = example("untrained-link-reset.toml");
  const std::vector<std::string> run{"faults", scenario, "--kinds", "write-lost", "--repro-dir", "repro"};
  const Ran r = linkinit(run, d);
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("hang: write-lost:1:207, call 1, access 207 (wr32 00:14.2+0cc := 00000400) lost"),
            std::string::npos)
      << r.out;
  const std::string repro = "repro/untrained-link-reset-write-lost-1-207.toml";
  EXPECT_NE(r.out.find("reproducer: " + repro), std::string::npos);
  const std::string text = fixture::read_file(d / repro);
  const std::string how = "# reproduce: linkinit faults " + repro + " --only write-lost:1:207\n";
  ASSERT_NE(text.find(how), std::string::npos) << text;
  EXPECT_NE(text.find(fixture::read_file(scenario)), std::string::npos) << "the scenario follows the header";

  const Ran again = linkinit({"faults", repro, "--only", "write-lost:1:207"}, d);
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_NE(again.out.find("hang: write-lost:1:207"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("call 1 halted the processor without resetting the platform"), std::string::npos);

  // The same run again finds its own reproducer in place; a changed one stops it.
  EXPECT_EQ(linkinit(run, d).status, 1);
  d.write(repro, "# mine\n");
  const Ran refused = linkinit(run, d);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find(repro + ": exists with other contents; not replaced"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(fixture::read_file(d / repro), "# mine\n");
}

// Without --repro-dir nothing is written: the failure comes with the
// command that replays it, quoted for the shell, and that command, run by
// the shell, replays the hang. A scenario on standard input is kept in
// its reproducer, named after standard input.
TEST(FaultsCommand, ReproducersOfAnyScenarioReplay) {
  Dir d;
  const std::string scenario = example("untrained-link-reset.toml");
  d.write("my board's.toml", fixture::read_file(scenario));
  const Ran r = linkinit({"faults", d / "my board's.toml", "--kinds", "write-lost"}, d);
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(d / ""), fs::directory_iterator()), 1) << "nothing written";
  const std::string mark = "    reproduce: linkinit ";
  const size_t at = r.out.find(mark);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string line = r.out.substr(at + mark.size(), r.out.find('\n', at) - at - mark.size());
  EXPECT_NE(line.find("'\\''"), std::string::npos) << line;
  const std::string exe = std::string(LINKINIT_BINARY_DIR) + "/bin/linkinit";
  const std::string cmd = "'" + exe + "' " + line + " > '" + (d / "replayed.txt") + "'";
  EXPECT_EQ(through_shell(cmd), 1) << cmd;
  EXPECT_NE(fixture::read_file(d / "replayed.txt").find("hang: write-lost:1:207"), std::string::npos)
      << fixture::read_file(d / "replayed.txt");

  const Ran piped = linkinit({"faults", "-", "--kinds", "write-lost", "--repro-dir", "r"}, d, scenario);
  ASSERT_EQ(piped.status, 1) << piped.err;
  const std::string repro = "r/stdin-write-lost-1-207.toml";
  EXPECT_NE(piped.out.find("reproducer: " + repro), std::string::npos) << piped.out;
  const std::string text = fixture::read_file(d / repro);
  EXPECT_NE(text.find("# reproduce: linkinit faults " + repro + " --only write-lost:1:207\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(fixture::read_file(scenario)), std::string::npos) << "the scenario from standard input is in it";
  EXPECT_EQ(linkinit({"faults", repro, "--only", "write-lost:1:207"}, d).status, 1);
}

}  // namespace
