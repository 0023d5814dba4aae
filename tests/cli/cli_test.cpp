// Bad input to the linkinit command, run as a subprocess: every mistake in a
// scenario, a dump, an option file or an output path is one line on standard
// error naming the file and the key or line, exit status 2, nothing on
// standard output and no output file, not even half of one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#ifdef LINKINIT_HAVE_EMU
#include "emu/image.h"
#include "emu/report.h"
#include "tests/support/temp_dir.h"
#endif

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Handed to posix_spawn below so the command inherits the test's environment. POSIX leaves the
// declaration of this variable to the program.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Shared by bad files, bad option values and output paths that are refused before the run.
constexpr int kExitBadInput = 2;
// Kept apart from kExitBadInput: here the input was fine and the output failed while being
// written, as on a full disk.
constexpr int kExitWriteError = 74;

// What one run of the command left behind. If the command could not be started, status stays -1
// and err says so, which makes the caller's status check fail with a readable reason.
struct Ran {
  int status = -1;  // -1 when the command did not exit by itself
  std::string out, err;
};

// Output into files, so a long trace cannot fill a pipe; stdout_to sends
// standard output elsewhere instead ("-" closes it); stdin_from is the file
// standard input reads.
Ran linkinit(std::vector<std::string> args, const fs::path& scratch, const char* stdout_to = nullptr,
             const std::string& stdin_from = "") {
  // The full path is needed because posix_spawn, unlike posix_spawnp, does not search PATH.
  const std::string exe = std::string(LINKINIT_BINARY_DIR) + "/bin/linkinit";
  // The program's own path becomes argv[0]. args is taken by value, so this insertion does not
  // reach the caller's list.
  args.insert(args.begin(), exe);
  // These pointers lead into the strings of args, so args must not grow or change from here until
  // the spawn. The null pointer at the end is what marks the end of the list for the new process.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The names are fixed, so one scratch directory serves one run at a time. Callers that compare
  // the contents of a working directory pass a different directory as scratch, or these two files
  // would show up in the comparison.
  const std::string out = (scratch / "stdout").string(), err = (scratch / "stderr").string();
  // These actions are carried out in the child, in the order they are added, before the command
  // starts. The test's own descriptors stay as they are.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // With an empty stdin_from the child simply inherits the test's standard input. A file opened
  // here lets the command see which file is behind "-", as the case that writes over its own
  // standard input needs.
  if (!stdin_from.empty()) posix_spawn_file_actions_addopen(&fa, 0, stdin_from.c_str(), O_RDONLY, 0);
  // "-" leaves descriptor 1 closed, so the command's first write fails with "Bad file descriptor".
  // Anything else is opened as a path, which is how /dev/full comes to report a full disk.
  if (stdout_to && std::string(stdout_to) == "-")
    posix_spawn_file_actions_addclose(&fa, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, stdout_to ? stdout_to : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error always goes to its own file, also when standard output is closed or full, since
  // that is where the command has to report the failure.
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  // posix_spawn returns the error number itself, with 0 for success, so rc is tested and not
  // errno.
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  Ran r;
  // Without a child there is nothing to wait for and pid holds no usable value, so this returns
  // before waitpid. The actions have already been destroyed on both paths.
  if (rc != 0) {
    r.err = "cannot start " + exe;
    return r;
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A command ended by a signal gets -1, which is no status a process can exit with. A crash can
  // therefore not pass for one of the expected statuses.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  // Read only when standard output went to the scratch file. With stdout_to set, out stays empty,
  // so a check that it is empty says nothing about what the command tried to print.
  if (!stdout_to) r.out = fixture::read_file(out);
  r.err = fixture::read_file(err);
  // Clears the captures so the next run in the same scratch directory starts clean. Removing a
  // file that is not there is no error for fs::remove, which covers the runs whose standard output
  // went elsewhere.
  fs::remove(out);
  fs::remove(err);
  return r;
}

using Dir = fixture::TempDir;

// A table header of `parts` dotted parts, which once overflowed the parser's stack.
std::string deep_header(int parts) {
  // deep_header(3) gives "[a.a.a]" and a newline. The key without its brackets is 2 * parts - 1
  // characters long, which is where the lengths in the cases come from: substr(1, 65) cuts out the
  // 33-part key and substr(1, 79) the 40-part one.
  std::string h = "[a";
  for (int i = 1; i < parts; ++i) h += ".a";
  return h + "]\n";
}

// A platform the loader accepts; the cases below break one thing in it.
constexpr const char* kGood = R"([host]
ecam_base = 0xE0000000
top_bus = 0xFF
[cpu]
apic_base_msr = 0xFEE00900
[regs]
"00:14.0+000" = 0x1A2B7A7A
)";

// One dump row of 16 bytes, all ff. The offset is passed as text and not checked, so a case can
// also build a row that the reader must refuse, such as "008", which is not a multiple of 0x10.
std::string row(const char* off) {
  std::string r = std::string(off) + ":";
  for (int i = 0; i < 16; ++i) r += " ff";
  return r + "\n";
}

// I/O hub 0's identification and both sockets' device 0, every byte 0 (no
// second hub, no socket answers): a replay with nothing to warn about.
std::string quiet_dump() {
  // The full-disk replay needs this dump: its case allows exactly one line on standard error, and
  // a warning about the dump would be a second one.
  std::string d;
  for (const char* f : {"00:14.0", "ff:00.0", "fe:00.0"}) {
    // A blank line separates the devices, and none comes before the first.
    d += std::string(d.empty() ? "" : "\n") + f + " Function\n";
    // Room for the longest offset, three digits and a colon, with its terminating zero.
    char off[8];
    // 4096 bytes in rows of 16 make 256 rows, the whole extended configuration space of a
    // function.
    for (int o = 0; o < 4096; o += 16) {
      // Offsets have two digits below 0x100 and three from there on, so "f0:" is followed by
      // "100:".
      std::snprintf(off, sizeof off, o < 0x100 ? "%02x:" : "%03x:", o);
      d += off;
      for (int i = 0; i < 16; ++i) d += " 00";
      d += "\n";
    }
  }
  return d;
}

// One run of the command that has to fail, with what it finds and what it must say. The cases fill
// the members by position, so a new member belongs at the end with a default, and a case that sets
// a late member has to spell out the ones before it, such as kExitBadInput and nullptr ahead of a
// setup function.
struct BadInput {
  // Shown as the trace of a failing check, so it should tell the case apart from its neighbours.
  const char* name;
  // A name may contain a slash. "out.bin/keep" turns out.bin into a directory, which is how the
  // cases get an output path or an input that is a directory.
  std::vector<std::pair<std::string, std::string>> files;  // written into the directory first
  // The command name comes first. A relative name without "@" would be looked up in the test's
  // working directory, outside the directory whose contents are compared.
  std::vector<std::string> args;                           // "@name" is the path of name in the directory
  // Fragments are looked for separately and in no fixed order, so a case can pin the place and the
  // reason of a mistake without fixing the words between them.
  std::vector<std::string> says;                           // each in the one line on standard error; "@name" as above
  // The cases that break the output instead of the input replace this with kExitWriteError.
  int status = kExitBadInput;
  const char* stdout_to = nullptr;             // standard output, when not a file ("-": closed)
  // Runs after files are written, so it can change their mode or link to them, and before the
  // directory is recorded, so its own work does not count as a change.
  std::function<void(const Dir&)> setup = {};  // what text files cannot say: modes, links, sizes
  std::string stdin_from = {};                 // "@name": standard input reads that file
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
    {"window not aligned to its size",
     {{"s.toml", "[host]\necam_base = 0xE0000001\n"}},
     {"trace", "@s.toml", "--route", "emulated"},
     {"@s.toml: host.ecam_base: 0xe0000001 is not aligned to the configuration window's size (0x10000000)"}},
    {"window at a page but not at its size",
     {{"s.toml", "[host]\necam_base = 0xE0000800\n"}},
     {"trace", "@s.toml"},
     {"@s.toml: host.ecam_base: 0xe0000800 is not aligned"}},
    {"platform's APIC page on the HostBlock",
     {{"p.toml", "[host]\necam_base = 0xE0000000\n[platform]\napic_base_msr = 0x00100900\n[platform.hub0]\n"}},
     {"trace", "@p.toml"},
     {"@p.toml: host.address: the HostBlock (0x100000..0x100599) overlaps the local APIC page"}},
    {"platform's APIC page on the stack",
     {{"p.toml", "[host]\necam_base = 0xE0000000\n[platform]\napic_base_msr = 0x000F0900\n[platform.hub0]\n"}},
     {"boot", "@p.toml", "--route", "emulated"},
     {"@p.toml: platform.apic_base_msr: the local APIC page (0xf0000..0xf0fff) overlaps the stack"}},
    {"block at address 0",
     {{"s.toml", "[host]\naddress = 0\necam_base = 0xE0000000\n"}},
     {"trace", "@s.toml", "--host-out", "@out.bin"},
     {"@s.toml: host.address: the HostBlock cannot sit at address 0"}},
    {"empty file",
     {{"s.toml", ""}},
     {"topo", "@s.toml", "-o", "@out.txt"},
     {"@s.toml: host.", "overlaps the configuration window"}},

    // What would upset the TOML parser itself never reaches it.
    {"40000 dotted parts in a header",
     {{"s.toml", deep_header(40000)}},
     {"trace", "@s.toml"},
     {"@s.toml:1: a key of more than 32 dotted parts"}},
    {"33 dotted parts in a key",
     {{"s.toml", "[host]\n" + deep_header(33).substr(1, 65) + " = 1\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: a key of more than 32 dotted parts"}},
    {"arrays nested 40000 deep",
     {{"s.toml", "[host]\nx = " + std::string(40000, '[') + std::string(40000, ']') + "\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: tables and arrays nested more than 32 deep"}},
    {"inline tables nested deep",
     {{"s.toml", "[host]\n\n\nx = " +
                     [] {
                       std::string t;
                       for (int i = 0; i < 40; ++i) t += "{b = ";
                       return t + "1" + std::string(40, '}');
                     }() +
                     "\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:4: tables and arrays nested more than 32 deep"}},
    {"bare non-ASCII key",
     {{"s.toml", "[host]\n\xC3\xA9 = 1\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: a character that is not ASCII outside a string"}},
    {"not UTF-8 in a comment",
     {{"s.toml", "[host]\ntop_bus = 1  # \xFF\xFE\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: byte \\xFF is not UTF-8 text"}},
    {"dots and brackets inside strings are not counted",
     {{"s.toml", "[regs]\n\"" + deep_header(40).substr(1, 79) + "\" = 1\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: regs.\"a.a.a", "expected a register as"}},
    {"brackets inside a string of many lines",
     {{"s.toml", "[host]\nnote = \"\"\"\n" + std::string(40, '[') + "\\\n\"\"\"\"\ntop_bus = 256\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: host.note: unknown key"}},
    {"deep header through boot",
     {{"p.toml", deep_header(40000)}},
     {"boot", "@p.toml"},
     {"@p.toml:1: a key of more than 32 dotted parts"}},
    {"deep header through topo",
     {{"p.toml", deep_header(40000)}},
     {"topo", "@p.toml"},
     {"@p.toml:1: a key of more than 32 dotted parts"}},
    {"deep header in replay options",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}, {"o.toml", deep_header(40000)}},
     {"replay", "@d.txt", "--options", "@o.toml"},
     {"@o.toml:1: a key of more than 32 dotted parts"}},
    {"bare non-ASCII key in replay options",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}, {"o.toml", "\xC3\xA9 = 1\n"}},
     {"replay", "@d.txt", "--options", "@o.toml"},
     {"@o.toml:1: a character that is not ASCII outside a string"}},

    // Keys as the file writes them, and raw bytes never echoed.
    {"register given in two spellings",
     {{"s.toml", std::string(kGood) + "\"00:14.0+00c\" = 1\n\"00:14.0+00C\" = 2\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:9: regs.\"00:14.0+00C\": the same register as \"00:14.0+00c\" at line 8"}},
    {"register given in two spellings in replay options",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}, {"o.toml", "[regs]\n\"00:14.0+0aC\" = 1\n\"00:14.0+0ac\" = 2\n"}},
     {"replay", "@d.txt", "--options", "@o.toml"},
     {"@o.toml:3: regs.\"00:14.0+0ac\": the same register as \"00:14.0+0aC\" at line 2"}},
    {"wire given twice",
     {{"p.toml",
       "[platform]\n[platform.hub0]\n[platform.socket0]\n[platform.wires]\n\"socket0.link0\" = \"hub0.link0\"\n"
       "\"socket0.link0\" = \"hub0.link1\"\n"}},
     {"boot", "@p.toml"},
     {"@p.toml:6: \"socket0.link0\": defined twice (first at line 5)"}},
    {"table given twice",
     {{"p.toml", "[platform]\n[platform.hub0]\nbus = 0\n[platform.hub0]\n"}},
     {"boot", "@p.toml"},
     {"@p.toml:4: [platform.hub0]: defined twice (first at line 2)"}},
    {"escape sequence in a dump",
     {{"d.txt", "00:14.0 Hub\n000: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff \x1B]0;owned\x07\n"}},
     {"replay", "@d.txt"},
     {"@d.txt:2: row 000 byte 15: expected two hex digits, found `\\x1B]0;owned\\x07`"}},
    {"NUL in a dump",
     {{"d.txt", "00:14.0 Hub\n000: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff " + std::string("z\0z\n", 4)}},
     {"replay", "@d.txt"},
     {"@d.txt:2: row 000 byte 15: expected two hex digits, found `z\\x00z`"}},
    {"control character in a key",
     {{"s.toml", "[host]\n\"top\\u001b[2Jbus\" = 1\n"}},
     {"trace", "@s.toml"},
     {"@s.toml:2: host.top\\x1B[2Jbus: unknown key"}},
    {"file name that is not UTF-8",
     {},
     {"trace", "@n\xFF\x1B.toml"},
     {"n\\xFF\\x1B.toml: cannot open the scenario file"}},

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

    // Output paths that would destroy what the user keeps: refused before anything runs.
    {"output is the scenario",
     {{"s.toml", kGood}},
     {"trace", "@s.toml", "--host-out", "@s.toml"},
     {"@s.toml: cannot write: it is the input @s.toml of this command"}},
    {"topo output is its scenario",
     {{"s.toml", kGood}},
     {"topo", "@s.toml", "-o", "@s.toml"},
     {"@s.toml: cannot write: it is the input @s.toml of this command"}},
    {"output is the scenario through a link",
     {{"s.toml", kGood}},
     {"topo", "@s.toml", "-o", "@link.txt"},
     {"@link.txt: cannot write: it is the input @s.toml of this command"},
     kExitBadInput,
     nullptr,
     [](const Dir& d) { fs::create_symlink("s.toml", d / "link.txt"); }},
    {"replay output is a dump",
     {{"a.txt", "00:14.0 Hub\n" + row("000")}, {"b.txt", "00:14.1 Hub\n" + row("000")}},
     {"replay", "@a.txt", "@b.txt", "--host-out", "@b.txt"},
     {"@b.txt: cannot write: it is the input @b.txt of this command"}},
    {"replay output is the options file",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}, {"o.toml", "[host]\n"}},
     {"replay", "@d.txt", "--options", "@o.toml", "--host-out", "@o.toml"},
     {"@o.toml: cannot write: it is the input @o.toml of this command"}},
    {"output is the scenario on standard input",
     {{"s.toml", kGood}},
     {"trace", "-", "--host-out", "@s.toml"},
     {"@s.toml: cannot write: it is the input - (standard input) of this command"},
     kExitBadInput,
     nullptr,
     {},
     "@s.toml"},
    {"read-only output",
     {{"s.toml", kGood}, {"out.bin", "from an earlier run"}},
     {"trace", "@s.toml", "--host-out", "@out.bin"},
     {"@out.bin: cannot write: the file is read-only"},
     kExitBadInput,
     nullptr,
     [](const Dir& d) { fs::permissions(d / "out.bin", fs::perms::owner_read | fs::perms::group_read); }},

    // A board's options as C, and the configuration space file for QEMU.
    {"options of a missing scenario", {}, {"options", "@none.toml", "-o", "@out.h"}, {"@none.toml: cannot open"}},
    {"options under a name C cannot take",
     {{"s.toml", kGood}},
     {"options", "@s.toml", "--name", "BOARD-1", "-o", "@out.h"},
     {"--name: BOARD-1: expected a C macro name"}},
    {"options over their scenario",
     {{"s.toml", kGood}},
     {"options", "@s.toml", "-o", "@s.toml"},
     {"@s.toml: cannot write: it is the input @s.toml of this command"}},
    {"options into a directory",
     {{"s.toml", kGood}, {"out.h/keep", ""}},
     {"options", "@s.toml", "-o", "@out.h"},
     {"@out.h: cannot write: Is a directory"}},
    {"options into a missing folder",
     {{"s.toml", kGood}},
     {"options", "@s.toml", "-o", "@no/out.h"},
     {"@no/out.h: cannot write: No such file or directory"}},
    {"options over a read-only header",
     {{"s.toml", kGood}, {"out.h", "an earlier header"}},
     {"options", "@s.toml", "-o", "@out.h"},
     {"@out.h: cannot write: the file is read-only"},
     kExitBadInput,
     nullptr,
     [](const Dir& d) { fs::permissions(d / "out.h", fs::perms::owner_read | fs::perms::group_read); }},
    {"options over their scenario through a link",
     {{"s.toml", kGood}},
     {"options", "@link.toml", "-o", "@s.toml"},
     {"@s.toml: cannot write: it is the input @link.toml of this command"},
     kExitBadInput,
     nullptr,
     [](const Dir& d) { fs::create_symlink("s.toml", d / "link.toml"); }},
    {"options of a bad scenario keep the earlier header",
     {{"s.toml", "[host]\ntop_bus = 0x1FF\n"}, {"out.h", "an earlier header"}},
     {"options", "@s.toml", "-o", "@out.h", "--format", "toml"},
     {"@s.toml:2: host.top_bus"}},
    {"options of a misspelt key",
     {{"s.toml", "[host]\nhub_fe4_selct = 1\n"}},
     {"options", "@s.toml", "-o", "@out.h"},
     {"@s.toml:2: host.hub_fe4_selct: unknown key"}},
    {"config space of a missing scenario",
     {},
     {"config-space", "@none.toml", "-o", "@cfg.bin"},
     {"@none.toml: cannot open the scenario file"}},
    {"config space into a directory",
     {{"s.toml", kGood}, {"cfg.bin/keep", ""}},
     {"config-space", "@s.toml", "-o", "@cfg.bin"},
     {"@cfg.bin: cannot write: Is a directory"}},
    {"config space of a bad scenario keeps the earlier file",
     {{"s.toml", "[host]\necam_base = 0xE0001000\n"}, {"cfg.bin", "from an earlier run"}},
     {"config-space", "@s.toml", "-o", "@cfg.bin"},
     {"@s.toml: host.ecam_base: 0xe0001000 is not aligned"}},
    {"config space to standard output",
     {{"s.toml", kGood}},
     {"config-space", "@s.toml", "-o", "-"},
     {"-: cannot write: expected a regular file"}},
    {"config space to a device",
     {{"s.toml", kGood}},
     {"config-space", "@s.toml", "-o", "/dev/null"},
     {"/dev/null: cannot write: expected a regular file"}},
    {"config space over a read-only file",
     {{"s.toml", kGood}, {"cfg.bin", "from an earlier run"}},
     {"config-space", "@s.toml", "-o", "@cfg.bin"},
     {"@cfg.bin: cannot write: the file is read-only"},
     kExitBadInput,
     nullptr,
     [](const Dir& d) { fs::permissions(d / "cfg.bin", fs::perms::owner_read | fs::perms::group_read); }},
    {"config space of chip models",
     {},
     {"config-space", LINKINIT_SOURCE_DIR "/examples/one-socket-one-hub.toml", "-o", "@cfg.bin"},
     {"one-socket-one-hub.toml: [platform]: chip models run in the simulator; config-space writes a register-file "
      "scenario's [regs]"}},
    {"config space over its scenario",
     {{"s.toml", kGood}},
     {"config-space", "@s.toml", "-o", "@s.toml"},
     {"@s.toml: cannot write: it is the input @s.toml of this command"}},

    // Inputs that are not what a scenario, dump or image can be.
    {"scenario from an endless device",
     {},
     {"trace", "/dev/zero"},
     {"/dev/zero: larger than the 64 MiB a scenario file may have"}},
    {"dump from an endless device", {}, {"replay", "/dev/zero"}, {"/dev/zero: larger than the 64 MiB a dump may have"}},
    {"options from an endless device",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}},
     {"replay", "@d.txt", "--options", "/dev/zero"},
     {"/dev/zero: larger than the 64 MiB an options file may have"}},
    {"scenario past the limit",
     {},
     {"boot", "@big.toml"},
     {"@big.toml: larger than the 64 MiB a scenario file may have"},
     kExitBadInput,
     nullptr,
     [](const Dir& d) {
       // The file is created empty and then extended, which avoids building 64 MiB of text in
       // memory.
       d.write("big.toml", "");
       // 64 << 20 is 67108864 bytes, the limit itself, and the one byte added makes this the
       // smallest file that is too large. It pins the limit as inclusive more closely than
       // /dev/zero can, which has no end at all.
       fs::resize_file(d / "big.toml", (uintmax_t(64) << 20) + 1);
     }},
    {"scenario is a directory",
     {{"dir/keep", ""}},
     {"trace", "@dir"},
     {"@dir: is a directory, expected a scenario file"}},
    // A folder stands for the dumps in it: one without any is refused by name.
    {"dump is a directory without dumps",
     {{"dir/keep", ""}},
     {"replay", "@dir"},
     {"@dir: no lspci dumps (*.txt, *.lspci) in this folder"}},
    // A dump or options.toml of the folder that cannot be read is not skipped.
    {"a folder's dump links to a dump that has gone",
     {{"dir/a.txt", "00:14.0 Hub\n" + row("000")}},
     {"replay", "@dir"},
     {"@dir/b.txt: cannot open the dump: No such file or directory"},
     kExitBadInput,
     nullptr,
     [](const Dir& d) { fs::create_symlink("gone.txt", d / "dir/b.txt"); }},
    {"a folder's options.toml links to a file that has gone",
     {{"dir/a.txt", "00:14.0 Hub\n" + row("000")}},
     {"replay", "@dir"},
     {"@dir/options.toml: cannot open the options file: No such file or directory"},
     kExitBadInput,
     nullptr,
     [](const Dir& d) { fs::create_symlink("gone.toml", d / "dir/options.toml"); }},
    {"a folder's options.toml is a folder",
     {{"dir/a.txt", "00:14.0 Hub\n" + row("000")}, {"dir/options.toml/keep", ""}},
     {"replay", "@dir"},
     {"@dir/options.toml: is a directory, expected an options file"}},
    {"a scenario among the dumps",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}, {"board.toml", "[host]\n"}},
     {"replay", "@board.toml", "@d.txt"},
     {"@board.toml: a TOML file, not an lspci dump"}},
    {"options file is a directory",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}, {"dir/keep", ""}},
     {"replay", "@d.txt", "--options", "@dir"},
     {"@dir: is a directory, expected an options file"}},
#ifdef LINKINIT_HAVE_QEMU
    // --route qemu refuses what the machine cannot express before it starts QEMU.
    {"qemu: chip models",
     {{"s.toml", "[platform]\n[platform.socket0]\n[platform.hub0]\n"}},
     {"trace", "@s.toml", "--route", "qemu", "--host-out", "@out.bin"},
     {"@s.toml: [platform]: the QEMU route runs register-file scenarios"}},
    {"qemu: a window over the RAM",
     {{"s.toml", "[host]\necam_base = 0x10000000\n[cpu]\napic_base_msr = 0xFEE00900\n"}},
     {"trace", "@s.toml", "--route", "qemu", "--host-out", "@out.bin"},
     {"@s.toml: host.ecam_base: the window at 0x10000000..0x1fffffff is outside the PCI hole"}},
    {"qemu: a block in the shadowed ROM",
     {{"s.toml", "[host]\naddress = 0x000F8000\necam_base = 0xE0000000\n[cpu]\napic_base_msr = 0xFEE00900\n"}},
     {"trace", "@s.toml", "--route", "qemu", "--host-out", "@out.bin"},
     {"@s.toml: host.address: the HostBlock at 0x000f8000 lies in 0xA0000..0xFFFFF"}},
    {"qemu: --strict and another processor",
     {{"s.toml", "[host]\necam_base = 0xE0000000\n[cpu]\napic_base_msr = 0xFEE00900\napic_id = 0x01000000\n"}},
     {"trace", "@s.toml", "--route", "qemu", "--strict", "--host-out", "@out.bin"},
     {"@s.toml: [cpu]: apic_id = 0x01000000 (QEMU: 0x00000000); --strict refuses"}},
    {"qemu: replay of a dump with its block outside RAM",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}, {"o.toml", "[host]\naddress = 0x30000000\n"}},
     {"replay", "@d.txt", "--options", "@o.toml", "--route", "qemu"},
     {"@o.toml: host.address: the HostBlock at 0x30000000 is outside QEMU's 512 MiB of RAM"}},
    {"qemu: a debugger, which only the emulated route serves",
     {{"s.toml", "[host]\necam_base = 0xE0000000\n[cpu]\napic_base_msr = 0xFEE00900\n"}},
     {"trace", "@s.toml", "--route", "qemu", "--gdb", "1234", "--host-out", "@out.bin"},
     {"--gdb debugs the firmware image: it runs on --route emulated, not qemu"}},
    {"qemu: replay with its post codes on the console UART",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}, {"o.toml", "[host]\npost_port_override = 1\npost_port = 0x3FA\n"}},
     {"replay", "@d.txt", "--options", "@o.toml", "--route", "qemu"},
     {"@o.toml: host.post_port: 0x03fa belongs to the machine"}},
    {"qemu: --strict replay of another processor",
     {{"d.txt", "00:14.0 Hub\n" + row("000")}, {"o.toml", "[cpu]\napic_id = 0x01000000\n"}},
     {"replay", "@d.txt", "--options", "@o.toml", "--route", "qemu", "--strict"},
     {"@o.toml: [cpu]: apic_id = 0x01000000 (QEMU: 0x00000000); --strict refuses"}},
#endif
#ifdef LINKINIT_HAVE_EMU
    {"image from an endless device",
     {},
     {"image", "--image", "/dev/zero"},
     {"/dev/zero: larger than the 32 KiB a firmware image may have"}},
    {"image larger than the flash",
     {},
     {"image", "--image", "@big.bin"},
     {"@big.bin: larger than the 32 KiB a firmware image may have"},
     kExitBadInput,
     nullptr,
     [](const Dir& d) {
       // Only the size counts here. The content is never a valid image, so the expected message
       // shows that the size is checked before the content.
       d.write("big.bin", "");
       // 0x9000 is 36864 bytes, which is 4096 more than the 32 KiB (32768 bytes) the message
       // allows.
       fs::resize_file(d / "big.bin", 0x9000);
     }},
    {"image copied without its stack-usage files",
     {},
     {"image", "--image", "@firmware.bin"},
     {"@firmware.bin: no -fstack-usage files beside the image (its .su-list, or *.su)"},
     kExitBadInput,
     nullptr,
     [](const Dir& d) {
       // Copies the image with its symbol and ELF files and leaves the stack-usage files behind,
       // so that those are the one thing the command can miss. Copying fewer files could make it
       // stop earlier with another message.
       const std::string bin = emu::default_image_path();
       // Each copy keeps its own extension under the common name "firmware", so the files still
       // belong together when the command looks beside the image.
       for (const std::string& p : {bin, emu::syms_path_for(bin), emu::elf_path_for(bin)})
         fs::copy_file(p, d / ("firmware" + fs::path(p).extension().string()));
     }},
#endif

    // Output that could not be written: the write error status, and the message says where.
    {"trace on a full disk",
     {{"s.toml", kGood}},
     {"trace", "@s.toml"},
     {"standard output: write error: No space left on device"},
     kExitWriteError,
     "/dev/full"},
    {"trace with standard output closed",
     {{"s.toml", kGood}},
     {"trace", "@s.toml"},
     {"standard output: write error: Bad file descriptor"},
     kExitWriteError,
     "-"},
    {"boot on a full disk",
     {},
     {"boot"},
     {"standard output: write error: No space left on device"},
     kExitWriteError,
     "/dev/full"},
    {"topo on a full disk",
     {},
     {"topo"},
     {"standard output: write error: No space left on device"},
     kExitWriteError,
     "/dev/full"},
    {"decode on a full disk",
     {},
     {"decode", "a4"},
     {"standard output: write error: No space left on device"},
     kExitWriteError,
     "/dev/full"},
    {"replay on a full disk",
     {{"d.txt", quiet_dump()}},
     {"replay", "@d.txt"},
     {"standard output: write error: No space left on device"},
     kExitWriteError,
     "/dev/full"},
    {"HostBlock to a full device",
     {{"s.toml", kGood}},
     {"trace", "@s.toml", "--host-out", "/dev/full"},
     {"/dev/full: write error: No space left on device"},
     kExitWriteError},
    {"topology to a full device",
     {},
     {"topo", "-o", "/dev/full"},
     {"/dev/full: write error: No space left on device"},
     kExitWriteError},
};

// Replaces each "@name" with the path of name in dir. Arguments and expected messages go through
// the same function, so a message is checked for the very path the command was given. A text
// without "@" comes back unchanged, and an empty one stays empty, which linkinit() takes as no
// standard input file.
std::string expand(const std::string& s, const Dir& dir) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '@') {
      out += s[i];
      continue;
    }
    // The name ends at a colon, a space or the end of the text, so names in the cases can hold
    // neither of the two. A slash is part of the name, as in "@no/such/dir/out.bin".
    size_t end = i + 1;
    while (end < s.size() && s[end] != ':' && s[end] != ' ') ++end;
    // For "@s.toml:3: " with i at 0, end stops at 7, on the colon. The name is then the 6
    // characters from position 1, "s.toml".
    out += dir / s.substr(i + 1, end - i - 1);
    // Steps back by one because the loop adds one. In the example i becomes 6 and then 7, so the
    // colon is copied as ordinary text and not lost.
    i = end - 1;
  }
  return out;
}

// Runs each case in a directory of its own and holds every failure to the same form, whatever
// caused it. The order is fixed: write the files, run setup, record the directory, run the
// command, then compare.
TEST(BadInput, OneLineNamingTheFileAndKeyOrLineAndNothingWritten) {
  for (const BadInput& c : kCases) {
    SCOPED_TRACE(c.name);
    Dir dir;
    // Apart from dir, so that the captured output does not count as a file the command left
    // behind.
    Dir scratch;
    for (const auto& [name, text] : c.files) dir.write(name, text);
    if (c.setup) c.setup(dir);
    // Taken after setup, because the links, modes and sizes made there are part of the starting
    // state.
    const std::map<std::string, std::string> before = dir.snapshot();
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a, dir));
    // stdin_from is expanded as well, since it may name a file of the case.
    const Ran r = linkinit(args, scratch.path(), c.stdout_to, expand(c.stdin_from, dir));

    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");  // bad input stops a command before it prints anything
    // Has to stop the case here. For an empty text, find gives npos and size() - 1 wraps round to
    // the same value, so the check for a single line would pass with no message at all.
    ASSERT_FALSE(r.err.empty());
    // The first newline must also be the last character. That demands both one line only and a
    // line that is properly ended.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line:\n" << r.err;
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(r.err.rfind("linkinit", 0), 0u) << r.err;
    // The bound leaves out the last character, the newline that ends the message. The cast keeps
    // bytes from 0x80 up from turning negative where char is signed, so the UTF-8 bytes of a
    // message pass and only control bytes and DEL fail.
    for (size_t i = 0; i + 1 < r.err.size(); ++i)
      EXPECT_FALSE(uint8_t(r.err[i]) < 0x20 || r.err[i] == 0x7F) << "a raw control byte at " << i << ": " << r.err;
    // The fragments are expanded with the same dir as the arguments, because the directory differs
    // from case to case.
    for (const std::string& part : c.says) EXPECT_NE(r.err.find(expand(part, dir)), std::string::npos) << r.err;
    // Compares with the state before the run, so this catches a new file, a missing one and an
    // earlier output that was changed.
    EXPECT_EQ(dir.snapshot(), before) << "the command left files behind or changed one";
  }
}

// Bad values on the command line itself: the usage status and the option named.
TEST(BadInput, OptionValuesNameTheOption) {
  // One directory is enough for all cases: no run here is meant to write a file, and linkinit()
  // removes its captures each time.
  Dir scratch;
  const struct {
    // s.toml and d.txt are not created by this test. A message about the option therefore also
    // shows that values are checked before the files are opened.
    std::vector<std::string> args;
    // Looked for in the first line of the message only.
    std::string says;
  } cases[] = {
      {{"decode", "0xA4zz"}, "0xA4zz: expected a hexadecimal value"},
      {{"decode", "0x1A4001110"}, "0x1A4001110: expected a hexadecimal value of 1 to 8 digits"},
      {{"boot", "--max-calls", "0"}, "--max-calls: Value 0 not in range"},
      {{"trace", "s.toml", "--route", "sideways"}, "--route: sideways not in"},
      {{"topo", "s.toml", "--format", "png"}, "--format: png not in"},
      {{"options", "s.toml", "--format", "json"}, "--format: json not in"},
      {{"config-space", "s.toml"}, "--output is required"},
      {{"trace", "s.toml", "--route", "\x1B]0;owned\x07"}, "--route: \\x1B]0;owned\\x07 not in"},
      // A value is quoted up to the length of a long path.
      {{"trace", "s.toml", "--route", std::string(100000, 'a')}, "--route: " + std::string(256, 'a') + "\u2026 not in"},
      // Not a number compares false with both ends of a range.
      {{"trace", "s.toml", "--qemu-timeout", "nan"}, "--qemu-timeout: expected seconds from 0.1 to 3600, found nan"},
      {{"replay", "d.txt", "--qemu-timeout", "inf"}, "--qemu-timeout: expected seconds from 0.1 to 3600, found inf"},
      {{"trace", "s.toml", "--qemu-timeout", "0.01"}, "--qemu-timeout: expected seconds from 0.1 to 3600"},
      // An empty file name is no file, not the option left out (which would
      // boot the default platform, measure the default image, write nothing).
      {{"boot", ""}, "scenario: expected a file name, found an empty one"},
      {{"topo", ""}, "scenario: expected a file name, found an empty one"},
      {{"image", "--image", ""}, "--image: expected a file name, found an empty one"},
      {{"trace", "s.toml", "--host-out", ""}, "--host-out: expected a file name, found an empty one"},
      {{"boot", "s.toml", "--record", ""}, "--record: expected a file name, found an empty one"},
      {{"replay", "d.txt", "--options", ""}, "--options: expected a file name, found an empty one"},
      {{"options", "s.toml", "-o", ""}, "--output: expected a file name, found an empty one"},
      {{"diff", "", "s.toml"}, "a: expected a file name, found an empty one"},
  };
  for (const auto& c : cases) {
    // Needs at least two arguments in each case, which holds for the table above, also where the
    // second is an empty string.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Ran r = linkinit(c.args, scratch.path());
    EXPECT_EQ(r.status, kExitBadInput) << r.err;
    EXPECT_EQ(r.out, "");
    // More lines may follow the first, unlike in the test of bad files. If there is no newline,
    // find gives npos and substr takes the whole text.
    EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.says), std::string::npos) << r.err;
  }
}

// A failing run leaves an existing output file as it was.
TEST(BadInput, AnEarlierOutputFileIsKept) {
  // Covers the three commands that would replace a file, each stopped by a mistake in its input.
  // Two of them aim at the same out.bin, so its content at the end speaks for both.
  Dir dir, scratch;
  // 0x1FF is 511, more than the 8 bits this key takes, so the scenario is refused while it is
  // being loaded.
  dir.write("s.toml", "[host]\ntop_bus = 0x1FF\n");
  dir.write("out.bin", "from an earlier run");
  // The first row is whole and the second has 1 byte of the 16. The dump is thus refused after
  // some of it has already been read.
  dir.write("d.txt", "00:14.0 Hub\n" + row("000") + "010: 00\n");
  dir.write("topo.txt", "an earlier topology");
  const Ran traced = linkinit({"trace", dir / "s.toml", "--host-out", dir / "out.bin"}, scratch.path());
  const Ran replayed = linkinit({"replay", dir / "d.txt", "--host-out", dir / "out.bin"}, scratch.path());
  const Ran drawn = linkinit({"topo", dir / "s.toml", "-o", dir / "topo.txt"}, scratch.path());
  EXPECT_EQ(traced.status, kExitBadInput);
  EXPECT_EQ(replayed.status, kExitBadInput);
  EXPECT_EQ(drawn.status, kExitBadInput);
  EXPECT_EQ(fixture::read_file(dir / "out.bin"), "from an earlier run");
  EXPECT_EQ(fixture::read_file(dir / "topo.txt"), "an earlier topology");
  // The exact set of names also rules out a temporary file left next to the outputs.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"s.toml", "out.bin", "d.txt", "topo.txt"}));
}

// The good platform itself goes through: the cases fail for what they break.
TEST(BadInput, TheGoodPlatformWritesItsWholeBlock) {
  // Guards the table above: if kGood itself were refused, cases built on it could fail for a
  // reason that has nothing to do with the mistake they add.
  Dir dir, scratch;
  dir.write("s.toml", kGood);
  const Ran r = linkinit({"trace", dir / "s.toml", "--host-out", dir / "out.bin"}, scratch.path());
  // No socket answers, so the call ends in the fatal halt (exit status 3); the block is still written.
  EXPECT_EQ(r.status, 3) << r.err;
  // 0x59A is 1434 bytes. It agrees with the range 0x100000..0x100599 that the overlap message in
  // the cases prints for the block, both ends included.
  EXPECT_EQ(fixture::read_file(dir / "out.bin").size(), 0x59Au);
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"s.toml", "out.bin"}));
}

// Where the HostBlock goes for each kind of output path: what is there is
// written through or replaced whole, never swapped for something else.
TEST(OutputPaths, WrittenThroughOrReplacedKeepingWhatTheyAre) {
  Dir dir, scratch;
  dir.write("s.toml", kGood);
  // The runs below are expected to end with this status and not 0, so a status of 2 or 74 is what
  // would show a refused or failed write.
  constexpr int kGoodEnds = 3;  // the fatal halt: no socket answers
  // A run without --host-out, kept for its trace. The runs that send the block to standard output
  // must print this same trace after it.
  const Ran plain = linkinit({"trace", dir / "s.toml"}, scratch.path());
  // This block is the reference for every other kind of path below, so the test stops if it was
  // not written.
  ASSERT_EQ(linkinit({"trace", dir / "s.toml", "--host-out", dir / "block.bin"}, scratch.path()).status, kGoodEnds);
  const std::string block = fixture::read_file(dir / "block.bin");
  ASSERT_EQ(block.size(), 0x59Au);
  // umask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
  // the whole process, which is why this is done before the reader thread exists.
  const mode_t mask = umask(0);
  umask(mask);
  // Uses lstat, so a symlink reports itself and not its target. If the path cannot be read the
  // result is 0, which has no file type and fails the FIFO check.
  auto mode_of = [](const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_mode : mode_t(0);
  };

  // A new file: the usual mode under the umask.
  EXPECT_EQ(mode_of(dir / "block.bin") & 07777, 0666 & ~mask);

  // An existing file: replaced, its mode kept.
  dir.write("kept.bin", "an earlier block");
  // Mode 0640 differs from the 0644 a new file gets under the common umask 022. A replacement that
  // forgot to copy the old mode would therefore be noticed.
  fs::permissions(dir / "kept.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(linkinit({"trace", dir / "s.toml", "--host-out", dir / "kept.bin"}, scratch.path()).status, kGoodEnds);
  // Compared inside EXPECT_TRUE so that a failure does not print the whole binary block.
  EXPECT_TRUE(fixture::read_file(dir / "kept.bin") == block);
  EXPECT_EQ(mode_of(dir / "kept.bin") & 07777, mode_t(0640));

  // A symlink: still the link, its target replaced.
  dir.write("target.bin", "an earlier block");
  // The target is a relative name, which is resolved from the directory of the link and not from
  // the working directory.
  fs::create_symlink("target.bin", dir.path() / "link.bin");
  EXPECT_EQ(linkinit({"trace", dir / "s.toml", "--host-out", dir / "link.bin"}, scratch.path()).status, kGoodEnds);
  // is_symlink does not follow the link, so this fails if a regular file was put in its place.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.bin"));
  EXPECT_TRUE(fixture::read_file(dir / "target.bin") == block);

  // Standard output, by name or as "-": the block, then the trace.
  for (const char* out : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(out);
    const Ran r = linkinit({"trace", dir / "s.toml", "--host-out", out}, scratch.path());
    EXPECT_EQ(r.status, kGoodEnds) << r.err;
    // The two parts follow each other with nothing between them: the first 0x59A bytes are the
    // block and the rest is the trace.
    EXPECT_TRUE(r.out == block + plain.out) << r.out.size() << " bytes";
  }

  // A FIFO: written into, and still a FIFO.
  const std::string fifo = dir / "fifo";
  // Mode 0600 is enough, since the reader thread and the command run as the same user.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string through_fifo;
  // The reader has to run beside the command. Opening a FIFO for writing waits until someone opens
  // it for reading, so without this thread the command would wait for a reader while linkinit()
  // waits for the command.
  std::thread reader([&] { through_fifo = fixture::read_file(fifo); });
  const Ran r = linkinit({"trace", dir / "s.toml", "--host-out", fifo}, scratch.path());
  // The reader ends when the command closes its end of the FIFO. Only after the join may
  // through_fifo be read, because the thread writes to it until then.
  reader.join();
  EXPECT_EQ(r.status, kGoodEnds) << r.err;
  EXPECT_TRUE(through_fifo == block) << through_fifo.size() << " bytes";
  // A command that wrote a temporary file and renamed it over the path would leave a regular file
  // here.
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));

  // Nothing else was left beside them, such as a temporary.
  EXPECT_EQ(dir.entries(),
            (std::set<std::string>{"s.toml", "block.bin", "kept.bin", "target.bin", "link.bin", "fifo"}));
}

// A file name need not be UTF-8, but JSON must be: the report and the
// error document both parse.
TEST(BadInput, JsonStaysValidForAFileNameThatIsNotUtf8) {
  Dir dir, scratch;
  // The byte FF cannot occur in UTF-8. The content is the default platform, so the name is the one
  // unusual thing and the boot must complete.
  dir.write("b\xFF.toml", fixture::read_file(std::string(LINKINIT_SOURCE_DIR) + "/examples/default-platform.toml"));
  const Ran booted = linkinit({"boot", dir / "b\xFF.toml", "--json"}, scratch.path());
  EXPECT_EQ(booted.status, 0) << booted.err;
  // accept only reports whether the text is valid and does not throw, so a failure prints the
  // start of the output.
  EXPECT_TRUE(nlohmann::json::accept(booted.out)) << booted.out.substr(0, 200);
  // With --json an error is a document on standard output, so output is expected here although the
  // run fails.
  const Ran missing = linkinit({"boot", dir / "none\xFF.toml", "--json"}, scratch.path());
  EXPECT_EQ(missing.status, kExitBadInput);
  // An ASSERT, because the parse on the next check would throw on invalid text.
  ASSERT_TRUE(nlohmann::json::accept(missing.out)) << missing.out;
  // The message carries the byte as the four characters \xFF, the same escaping the cases above
  // expect on standard error.
  EXPECT_NE(nlohmann::json::parse(missing.out)["error"]["message"].get<std::string>().find("none\\xFF.toml"),
            std::string::npos);
  // A run record is JSON too: written, and naming the scenario as --json does.
  const Ran recorded = linkinit({"boot", dir / "b\xFF.toml", "--record", dir / "run.json"}, scratch.path());
  EXPECT_EQ(recorded.status, 0) << recorded.err;
  const std::string record = fixture::read_file(dir / "run.json");
  ASSERT_TRUE(nlohmann::json::accept(record)) << record.substr(0, 200);
  // Both documents must spell the name alike, so that a record can be matched with its report.
  EXPECT_EQ(nlohmann::json::parse(record)["scenario"]["source"], nlohmann::json::parse(booted.out)["scenario"]);
}

#ifdef LINKINIT_HAVE_EMU
// On the emulated route the firmware image is an input of the command too.
// (Should the refusal fail, the image is put back for the tests after this.)
TEST(BadInput, TheEmulatedRoutesImageIsNoOutput) {
  // Checks that the command knows its implied inputs, not just those named on the command line:
  // the image and its symbol file are refused as outputs even though no argument names them as
  // inputs.
  Dir dir, scratch;
  dir.write("s.toml", kGood);
  const std::string image = emu::default_image_path();
  for (const std::string& target : {image, emu::syms_path_for(image)}) {
    SCOPED_TRACE(target);
    // Kept for the whole round, both to detect a change and to undo it.
    const std::string before = fixture::read_file(target);
    // Stops if the file could not be read or is empty, since an empty copy would be of no use for
    // putting the image back.
    ASSERT_FALSE(before.empty());
    // Each target is tried with both options that write a file, --host-out of trace and --record
    // of boot.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"trace", dir / "s.toml", "--route", "emulated", "--host-out", target},
          std::vector<std::string>{"boot", "--route", "emulated", "--record", target}}) {
      SCOPED_TRACE(args[0]);
      const Ran r = linkinit(args, scratch.path());
      EXPECT_EQ(r.status, kExitBadInput) << r.err;
      // The path is expected twice, first as the output that was asked for and then as the input
      // it collides with.
      EXPECT_NE(r.err.find(target + ": cannot write: it is the input " + target + " of this command"),
                std::string::npos)
          << r.err;
    }
    // Looks at the file itself and not at the exit status, so a run that reports the refusal but
    // writes all the same is caught too.
    if (fixture::read_file(target) != before) {
      ADD_FAILURE() << "the command wrote over " << target;
      // Opening the stream empties the file, and the temporary is destroyed at the end of this
      // statement, which flushes and closes it before the next target is tried.
      std::ofstream(target, std::ios::binary) << before;
    }
  }
}
#endif

}  // namespace
