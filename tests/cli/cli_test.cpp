// Bad input to the linkinit command, run as a subprocess: every mistake in a
// scenario, a dump, an option file or an output path is one line on standard
// error naming the file and the key or line, exit status 2, nothing on
// standard output and no output file, not even half of one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kExitBadInput = 2;

struct Ran {
  int status = -1;  // -1 when the command did not exit by itself
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Output into files, so a long trace cannot fill a pipe.
Ran linkinit(std::vector<std::string> args, const fs::path& scratch) {
  const std::string exe = std::string(LINKINIT_BINARY_DIR) + "/bin/linkinit";
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = (scratch / "stdout").string(), err = (scratch / "stderr").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  Ran r;
  if (rc != 0) {
    r.err = "cannot start " + exe;
    return r;
  }
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

class Dir {
 public:
  Dir() {
    char name[] = "/tmp/linkinit-cli-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~Dir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  // Every entry below the directory, relative to it.
  std::set<std::string> entries() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(path_)) out.insert(fs::relative(e.path(), path_).string());
    return out;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A platform the loader accepts; the cases below break one thing in it.
constexpr const char* kGood = R"([host]
ecam_base = 0xE0000000
top_bus = 0xFF
[cpu]
apic_base_msr = 0xFEE00900
[regs]
"00:14.0+000" = 0x1A2B7A7A
)";

std::string row(const char* off) {
  std::string r = std::string(off) + ":";
  for (int i = 0; i < 16; ++i) r += " ff";
  return r + "\n";
}

struct BadInput {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written into the directory first
  std::vector<std::string> args;                           // "@name" is the path of name in the directory
  std::vector<std::string> says;                           // each in the one line on standard error; "@name" as above
};

const BadInput kCases[] = {
    // Scenario files, through trace (the loader is shared by every command).
    {"missing scenario",
     {},
     {"trace", "@none.toml", "--host-out", "@out.bin"},
     {"@none.toml: cannot open the scenario file"}},
    {"malformed TOML",
     {{"s.toml", "[host]\ntop_bus = 0xFF\n[cpu\n"}},
     {"trace", "@s.toml", "--host-out", "@out.bin"},
     {"@s.toml:3: ", "expected ']'"}},
    {"truncated string", {{"s.toml", "[regs]\n\"00:14.0+000"}}, {"trace", "@s.toml"}, {"@s.toml:2: "}},
    {"table for a list",
     {{"s.toml", std::string(kGood) + "[host.agent]\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:", "host.agent: expected an array of agent tables, found a table"}},
    {"misspelt option",
     {{"s.toml", "[host]\nrequested_rat = 22\n"}},
     {"trace", "@s.toml", "--host-out", "@out.bin"},
     {"@s.toml:2: host.requested_rat: unknown key (expected one of ecam_base, top_bus"}},
    {"unknown table",
     {{"s.toml", "[hosts]\ntop_bus = 1\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:1: hosts: unknown key (expected one of host, cpu, regs, platform)"}},
    {"unknown rate key",
     {{"s.toml", "[[host.agent]]\n[[host.agent.link]]\n[[host.agent.link.rate]]\nparam_w = 1\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:4: host.agent[0].link[0].rate[0].param_w: unknown key"}},
    {"string for an integer",
     {{"s.toml", "[host]\ntop_bus = \"ff\"\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: host.top_bus: expected an integer, found a string"}},
    {"boolean for an integer",
     {{"s.toml", "[host]\nrun_flags = true\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: host.run_flags: expected an integer, found a boolean"}},
    {"float for an integer",
     {{"s.toml", "[cpu]\napic_id = 1.5\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: cpu.apic_id: expected an integer, found a floating-point number"}},
    {"byte out of range",
     {{"s.toml", "[host]\ntop_bus = 256\n"}},
     {"trace", "@s.toml", "--host-out", "@out.bin"},
     {"@s.toml:2: host.top_bus: 256 is out of range: expected 0..0xff (8 bits)"}},
    {"negative value",
     {{"s.toml", "[host]\nrequested_rate = -1\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: host.requested_rate: -1 is out of range"}},
    {"port out of range",
     {{"s.toml", "[host]\npost_port = 0x10000\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: host.post_port: 65536 is out of range: expected 0..0xffff (16 bits)"}},
    {"pair value out of range",
     {{"s.toml",
       "[[host.agent]]\n[[host.agent.link]]\n[[host.agent.link.rate]]\nparam_y = [[1, 2], [0, 0x100], [0, 0]]\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:4: host.agent[0].link[0].rate[0].param_y[1][1]: 256 is out of range"}},
    {"too few pairs",
     {{"s.toml", "[[host.agent]]\n[[host.agent.link]]\n[[host.agent.link.rate]]\nparam_x = [[1, 2]]\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:4: host.agent[0].link[0].rate[0].param_x: expected exactly 3 (enable, value) pairs"}},
    {"five agents",
     {{"s.toml", "[[host.agent]]\n[[host.agent]]\n[[host.agent]]\n[[host.agent]]\n[[host.agent]]\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:", "host.agent: at most 4 agent tables, found 5"}},
    {"garbled register key",
     {{"s.toml", "[regs]\n\"0:14.0+000\" = 1\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: regs.\"0:14.0+000\": expected a register as \"BB:DD.F+OOO\""}},
    {"unaligned register",
     {{"s.toml", "[regs]\n\"00:14.0+0a2\" = 1\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: regs.\"00:14.0+0a2\": the offset must be a multiple of 4"}},
    {"register value too wide",
     {{"s.toml", "[regs]\n\"00:14.0+0a0\" = 0x100000000\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: regs.\"00:14.0+0a0\": 4294967296 is out of range"}},
    {"three cpuid registers",
     {{"s.toml", "[cpu]\ncpuid_b_1 = [1, 2, 3]\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: cpu.cpuid_b_1: expected 4 values: EAX, EBX, ECX, EDX"}},
    {"overlapping layout",
     {{"s.toml", "[host]\necam_base = 0\n"}},
     {"trace", "@s.toml", "--host-out", "@out.bin"},
     {"@s.toml: host.", "overlaps the configuration window"}},
    {"block at address 0",
     {{"s.toml", "[host]\naddress = 0\necam_base = 0xE0000000\n"}},
     {"trace", "@s.toml", "--host-out", "@out.bin"},
     {"@s.toml: host.address: the HostBlock cannot sit at address 0"}},
    {"empty file",
     {{"s.toml", ""}},
     {"topo", "@s.toml", "-o", "@out.txt"},
     {"@s.toml: host.", "overlaps the configuration window"}},

    // The same loader behind the other commands.
    {"topo scenario",
     {{"s.toml", "[host]\ntopology_mode = 300\n"}},
     {"topo", "@s.toml", "-o", "@out.txt"},
     {"@s.toml:2: host.topology_mode: 300 is out of range"}},
    {"replay options",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}, {"o.toml", "[host]\nlink_profil = 1\n"}},
     {"replay", "@d.txt", "--options", "@o.toml", "--host-out", "@out.bin"},
     {"@o.toml:2: host.link_profil: unknown key"}},
    {"replay options missing",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}},
     {"replay", "@d.txt", "--options", "@none.toml"},
     {"@none.toml: cannot open"}},

    // Chip models, through boot.
    {"boot scenario missing", {}, {"boot", "@none.toml"}, {"@none.toml: cannot open the scenario file"}},
    {"model value out of range",
     {{"p.toml", "[platform]\n[platform.hub0]\nrevision = 0x100\n"}},
     {"boot", "@p.toml"},
     {"@p.toml:3: platform.hub0.revision: 256 is out of range"}},
    {"wire to a missing agent",
     {{"p.toml", "[platform]\n[platform.hub0]\n[platform.wires]\n\"socket0.link0\" = \"hub0.link0\"\n"}},
     {"boot", "@p.toml"},
     {"@p.toml:4: platform.wires.\"socket0.link0\": ", "which the platform does not have"}},
    {"unknown agent",
     {{"p.toml", "[platform]\n[platform.hub0]\n[platform.hub2]\n"}},
     {"boot", "@p.toml"},
     {"@p.toml:3: platform.hub2: unknown key"}},
    {"platform without its hub",
     {{"p.toml", "[platform]\n[platform.socket0]\n"}},
     {"boot", "@p.toml"},
     {"@p.toml:1: platform: ", "I/O hub 0"}},
    {"sweep status not a status",
     {{"p.toml", "[platform]\n[platform.hub0]\n[platform.hub0.link0]\nsweep_status = 0x40\n"}},
     {"boot", "@p.toml"},
     {"@p.toml:4: platform.hub0.link0.sweep_status: expected 0x30 or 0x50"}},
    {"wire as a number",
     {{"p.toml", "[platform]\n[platform.hub0]\n[platform.wires]\n\"hub0.link0\" = 3\n"}},
     {"boot", "@p.toml"},
     {"@p.toml:4: platform.wires.\"hub0.link0\": ", "found an integer"}},

    // Register dumps.
    {"missing dump", {}, {"replay", "@none.txt", "--host-out", "@out.bin"}, {"@none.txt: cannot open the dump"}},
    {"empty dump", {{"d.txt", ""}}, {"replay", "@d.txt"}, {"@d.txt:", "no device in this dump"}},
    {"dump cut short",
     {{"d.txt", "00:14.0 Hub\n" + row("000") + "010: ff ff ff"}},
     {"replay", "@d.txt", "--host-out", "@out.bin"},
     {"@d.txt:3: expected 16 bytes after 010:, found 3"}},
    {"header without rows",
     {{"d.txt", "00:14.0 Hub\n\n00:14.1 Scratch\n" + row("000")}},
     {"replay", "@d.txt"},
     {"@d.txt:1: device 00:14.0 has no register rows"}},
    {"garbled byte",
     {{"d.txt", "00:14.0 Hub\n000: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff zz\n"}},
     {"replay", "@d.txt"},
     {"@d.txt:2: ", "byte 15: expected two hex digits, found `zz`"}},
    {"garbled line",
     {{"d.txt", "00:14.0 Hub\n" + row("000") + "this is not lspci output\n"}},
     {"replay", "@d.txt"},
     {"@d.txt:3: expected a device header"}},
    {"row before any header",
     {{"d.txt", row("000")}},
     {"replay", "@d.txt"},
     {"@d.txt:1: a register row outside a device"}},
    {"odd row offset",
     {{"d.txt", "00:14.0 Hub\n" + row("008")}},
     {"replay", "@d.txt"},
     {"@d.txt:2: row offset 008: expected a multiple of 10"}},
    {"second dump bad",
     {{"a.txt", "00:14.0 Hub\n" + row("000")}, {"b.txt", "00:14.1 Hub\n" + row("000") + row("000")}},
     {"replay", "@a.txt", "@b.txt", "--host-out", "@out.bin"},
     {"@b.txt:3: ", "of device 00:14.1 is given twice (first at line 2)"}},

    // Output paths that cannot be written.
    {"output directory missing",
     {{"s.toml", kGood}},
     {"trace", "@s.toml", "--host-out", "@no/such/dir/out.bin"},
     {"@no/such/dir/out.bin: cannot write: No such file or directory"}},
    {"output under a file",
     {{"s.toml", kGood}},
     {"trace", "@s.toml", "--host-out", "@s.toml/out.bin"},
     {"@s.toml/out.bin: cannot write: Not a directory"}},
    {"output is a directory",
     {{"s.toml", kGood}, {"out.bin/keep", ""}},
     {"trace", "@s.toml", "--host-out", "@out.bin"},
     {"@out.bin: cannot write: Is a directory"}},
    {"topo output missing dir",
     {{"s.toml", kGood}},
     {"topo", "@s.toml", "-o", "@no/out.dot", "--format", "dot"},
     {"@no/out.dot: cannot write"}},
    {"replay output missing dir",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}},
     {"replay", "@d.txt", "--host-out", "@no/out.bin"},
     {"@no/out.bin: cannot write"}},
};

std::string expand(const std::string& s, const Dir& dir) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '@') {
      out += s[i];
      continue;
    }
    size_t end = i + 1;
    while (end < s.size() && s[end] != ':' && s[end] != ' ') ++end;
    out += dir / s.substr(i + 1, end - i - 1);
    i = end - 1;
  }
  return out;
}

TEST(BadInput, OneLineNamingTheFileAndKeyOrLineAndNothingWritten) {
  for (const BadInput& c : kCases) {
    SCOPED_TRACE(c.name);
    Dir dir;
    Dir scratch;
    for (const auto& [name, text] : c.files) dir.write(name, text);
    const std::set<std::string> before = dir.entries();
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a, dir));
    const Ran r = linkinit(args, scratch.path());

    EXPECT_EQ(r.status, kExitBadInput) << r.err;
    EXPECT_EQ(r.out, "");  // bad input stops a command before it prints anything
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line:\n" << r.err;
    EXPECT_EQ(r.err.rfind("linkinit", 0), 0u) << r.err;
    for (const std::string& part : c.says) EXPECT_NE(r.err.find(expand(part, dir)), std::string::npos) << r.err;
    EXPECT_EQ(dir.entries(), before) << "the command left files behind";
  }
}

// Bad values on the command line itself: the usage status and the option named.
TEST(BadInput, OptionValuesNameTheOption) {
  Dir scratch;
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"decode", "0xA4zz"}, "0xA4zz: expected a hexadecimal value"},
      {{"decode", "0x1A4001110"}, "0x1A4001110: expected a hexadecimal value of 1 to 8 digits"},
      {{"boot", "--max-calls", "0"}, "--max-calls: Value 0 not in range"},
      {{"trace", "s.toml", "--route", "sideways"}, "--route: sideways not in"},
      {{"topo", "s.toml", "--format", "png"}, "--format: png not in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Ran r = linkinit(c.args, scratch.path());
    EXPECT_EQ(r.status, kExitBadInput) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.says), std::string::npos) << r.err;
  }
}

// A failing run leaves an existing output file as it was.
TEST(BadInput, AnEarlierOutputFileIsKept) {
  Dir dir, scratch;
  dir.write("s.toml", "[host]\ntop_bus = 0x1FF\n");
  dir.write("out.bin", "from an earlier run");
  dir.write("d.txt", "00:14.0 Hub\n" + row("000") + "010: 00\n");
  dir.write("topo.txt", "an earlier topology");
  const Ran traced = linkinit({"trace", dir / "s.toml", "--host-out", dir / "out.bin"}, scratch.path());
  const Ran replayed = linkinit({"replay", dir / "d.txt", "--host-out", dir / "out.bin"}, scratch.path());
  const Ran drawn = linkinit({"topo", dir / "s.toml", "-o", dir / "topo.txt"}, scratch.path());
  EXPECT_EQ(traced.status, kExitBadInput);
  EXPECT_EQ(replayed.status, kExitBadInput);
  EXPECT_EQ(drawn.status, kExitBadInput);
  EXPECT_EQ(slurp(dir / "out.bin"), "from an earlier run");
  EXPECT_EQ(slurp(dir / "topo.txt"), "an earlier topology");
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"s.toml", "out.bin", "d.txt", "topo.txt"}));
}

// The good platform itself goes through: the cases fail for what they break.
TEST(BadInput, TheGoodPlatformWritesItsWholeBlock) {
  Dir dir, scratch;
  dir.write("s.toml", kGood);
  const Ran r = linkinit({"trace", dir / "s.toml", "--host-out", dir / "out.bin"}, scratch.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir / "out.bin").size(), 0x59Au);
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"s.toml", "out.bin"}));
}

}  // namespace
