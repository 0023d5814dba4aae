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

// Binary mode keeps every byte, which the byte-for-byte comparisons need. A file that cannot be
// opened gives an empty string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Owns a fresh temporary directory for one test and deletes it with its contents at the end. Pass
// it by reference: the destructor of a copy would delete the directory while the original still
// uses it.
class Dir {
 public:
  Dir() {
    char name[] = "/tmp/linkinit-faults-XXXXXX";
    // mkdtemp replaces the X's in name itself, so name holds the real path once the call succeeds.
    path_ = mkdtemp(name) ? name : "";
  }
  ~Dir() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // The result is absolute, so it means the same file to the test and to linkinit, whatever their
  // working directories.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// Runs linkinit in dir, output into files so a long report cannot fill a pipe.
Ran linkinit(std::vector<std::string> args, const Dir& dir) {
  const std::string exe = std::string(LINKINIT_BINARY_DIR) + "/bin/linkinit";
  // args is a by-value copy, so the program name can go in front without touching the caller's
  // list.
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  // These pointers go into the strings of args, which must not change or move until the spawn is
  // done.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = dir / ".stdout", err = dir / ".stderr", cwd = dir / "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Relative paths in args, and the faults-repro directory linkinit creates, then resolve inside
  // dir and not where the test was started.
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  Ran r;
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns its error directly. With no child there is nothing to wait for, and r
  // keeps status -1.
  if (rc != 0) return r;
  int st = 0;
  waitpid(pid, &st, 0);
  // WEXITSTATUS has a meaning only after a normal exit; a child killed by a signal is reported as
  // -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

std::string example(const char* name) { return std::string(LINKINIT_SOURCE_DIR) + "/examples/" + name; }

TEST(FaultsCommand, BadInputIsRefused) {
  Dir d;
  d.write("junk.json", "{\"scenario\": ");
  d.write("array.json", "[1, 2]");
  // The merge cases below need one genuine report. Shard 1/2 alone is incomplete, which serves the
  // missing shard, and giving it twice serves the duplicate.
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
       "s1.json: shard 1/2 again; " /* the first file has it already */},
      {"merge with a scenario",
       {"faults", "--merge", d / "s1.json", "--sample", "2"},
       "--merge adds up reports; it takes no scenario, --kinds, --sample, --shard or --only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran r = linkinit(c.args, d);
    // Status 2 is a refusal, apart from 1, which a completed run returns when an injection fails.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Exactly one newline means one message, with no usage text or second error after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // A refusal must come before any reproducer is written.
    EXPECT_FALSE(fs::exists(d / "faults-repro"));
  }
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

// Every lost write of the untrained-link example: the one that hangs the
// board gets a reproducer, which replays to the same hang; a reproducer path
// that holds something else is left alone and the run refused.
TEST(FaultsCommand, FailuresComeWithReproducers) {
  Dir d;
  const std::string scenario = example("untrained-link-reset.toml");
  // Without --sample, so that access 207 is sure to be among the injections.
  const Ran r = linkinit({"faults", scenario, "--kinds", "write-lost"}, d);
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("hang: write-lost:1:207, call 1, access 207 (wr32 00:14.2+0cc := 00000400) lost"),
            std::string::npos)
      << r.out;
  // The file name joins the scenario's name and the injection id, with hyphens for the colons of
  // write-lost:1:207. The path is relative to the directory linkinit runs in, so it can be matched
  // in the output and passed back as an argument.
  const std::string repro = "faults-repro/untrained-link-reset-write-lost-1-207.toml";
  EXPECT_NE(r.out.find("reproducer: " + repro), std::string::npos);
  const std::string text = slurp(d / repro);
  // The header must give the very command that the replay below runs.
  const std::string how = "# reproduce: linkinit faults " + repro + " --only write-lost:1:207\n";
  ASSERT_NE(text.find(how), std::string::npos) << text;
  EXPECT_NE(text.find(slurp(scenario)), std::string::npos) << "the scenario follows the header";

  // Replays from the reproducer alone, without the original scenario file, and must reach the same
  // hang.
  const Ran again = linkinit({"faults", repro, "--only", "write-lost:1:207"}, d);
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_NE(again.out.find("hang: write-lost:1:207"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("call 1 halted the processor without resetting the platform"), std::string::npos);

  // The same run again finds its own reproducer in place; a changed one stops it.
  EXPECT_EQ(linkinit({"faults", scenario, "--kinds", "write-lost"}, d).status, 1);
  // Any difference in contents counts as somebody else's file, even at a path linkinit itself
  // chose.
  d.write(repro, "# mine\n");
  const Ran refused = linkinit({"faults", scenario, "--kinds", "write-lost"}, d);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find(repro + ": exists with other contents; not replaced"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  // The refusal must leave the file as it was, not truncated or partly rewritten.
  EXPECT_EQ(slurp(d / repro), "# mine\n");
}

}  // namespace
