// Reading lspci -xxxx dumps into a register file, and replaying them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/input/lspci.h"
#include "tests/tools/run_tool.h"

using sim::make_bdf;
using ::testing::HasSubstr;

namespace {

// 16 bytes as lspci prints them, counting up from first.
std::string row(const char* off, unsigned first) {
  // The offset is the caller's text, colon included, so a test can pass one no real dump has:
  // row("04:", 0) gives the misaligned row of the malformed cases.
  std::string s = off;
  char b[8];
  for (unsigned i = 0; i < 16; ++i) {
    // The mask wraps the count after ff, which keeps each byte at two digits; a space, two digits
    // and the terminator take 4 of the 8 bytes of b.
    std::snprintf(b, sizeof b, " %02x", (first + i) & 0xFF);
    s += b;
  }
  return s + "\n";
}

// A fresh reader for each text, so a device read by an earlier call can't count as given twice.
// The name dump.txt is part of the messages the malformed cases expect.
sim::RegisterFile read_dump(const std::string& text) {
  sim::LspciReader r;
  r.read(text, "dump.txt");
  return r.take();
}

// Turns the thrown message into a return value so that a table of cases can be checked in one
// loop. An exception of another type isn't caught and fails the test that called.
std::string dump_error(const std::string& text) {
  try {
    read_dump(text);
  } catch (const sim::DumpError& e) {
    return e.what();
  }
  // Matches none of the expected messages, so a dump that is wrongly accepted fails its case
  // instead of passing unnoticed.
  return "(no error)";
}

TEST(Lspci, RowsWithTwoAndThreeDigitOffsetsAndBytesNotGivenReadAllOnes) {
  // The same dump with and without a domain before each header must give the same functions and
  // bytes.
  for (const char* prefix : {"", "0000:"}) {
    SCOPED_TRACE(prefix);
    // Device 00:14.1 gets rows 00, f0 and 100 and leaves gaps between them; ff:02.5 gets its last
    // row alone. The tab-indented detail lines have to be skipped without ending the device,
    // because its rows come after them.
    const std::string text = std::string(prefix) + "00:14.1 Scratch function (rev 13)\n" +
                             "\tFlags: fast devsel\n\tKernel driver in use: none\n" + row("00:", 0x10) +
                             row("f0:", 0xA0) + row("100:", 0x30) + "\n" + prefix + "ff:02.5 Link\n" +
                             row("ff0:", 0xC0);
    const sim::RegisterFile regs = read_dump(text);
    // Header numbers are hexadecimal: 14 is device 20, which is why make_bdf gets 20 here.
    EXPECT_EQ(regs.functions(), (std::vector<sim::Bdf>{make_bdf(0, 20, 1), make_bdf(0xFF, 2, 5)}));
    const sim::Bdf scratch = make_bdf(0, 20, 1);
    // Registers are little-endian: the row's first bytes 10 11 12 13 read as 0x13121110.
    EXPECT_EQ(regs.read32(scratch, 0x000), 0x13121110u);
    // The last byte of row f0 is 0xA0 + 15 = 0xAF, just below the first three-digit offset.
    EXPECT_EQ(regs.read(scratch, 0x0FF, 1), 0xAFu);
    // Offset 0x104 is byte 4 of row 100, so the bytes are 34 35 36 37.
    EXPECT_EQ(regs.read32(scratch, 0x104), 0x37363534u);
    // Row 10 was not given. The device exists, yet the missing bytes read as ones, as for a
    // register nobody answers.
    EXPECT_EQ(regs.read32(scratch, 0x010), 0xFFFFFFFFu);
    // Offset 0xFFC is byte 12 of row ff0, and 0xC0 + 12 = 0xCC is the lowest byte of the value.
    EXPECT_EQ(regs.read32(make_bdf(0xFF, 2, 5), 0xFFC), 0xCFCECDCCu);
    // The second device has no row 00 of its own and must not pick up the one of the device before
    // it.
    EXPECT_EQ(regs.read32(make_bdf(0xFF, 2, 5), 0x000), 0xFFFFFFFFu);
  }
}

// How an editor or a mail client may have left a dump: a byte order mark
// before the first header, rows indented with a tab, line ends of CR LF.
// Each reads as the plain dump does, and lspci -v's details stay passed over.
TEST(Lspci, ByteOrderMarkAndTabIndentedRowsReadAsThePlainDump) {
  const std::string plain =
      "00:14.1 Scratch\n" + row("00:", 0x10) + row("10:", 0x20) + "\n00:14.0 Hub\n" + row("000:", 0x40);
  const sim::RegisterFile want = read_dump(plain);
  // The second device's row has two tabs, so the depth of the indent must not matter, while the
  // Flags line, also indented by a tab, must still not be taken for a row.
  const std::string tabbed = "00:14.1 Scratch\n\tFlags: fast devsel\n\t" + row("00:", 0x10) + "\t" + row("10:", 0x20) +
                             "\n00:14.0 Hub\n\t\t" + row("000:", 0x40);
  std::string crlf;
  // Replaces each line feed by CR LF and copies the other characters; the third text below puts
  // the byte order mark in front of this one.
  for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& text : {"\xEF\xBB\xBF" + plain, tabbed, "\xEF\xBB\xBF" + crlf}) {
    SCOPED_TRACE(text.substr(0, 40));
    const sim::RegisterFile got = read_dump(text);
    // Has to stop the test on a mismatch: the loop below dereferences the result for each function
    // of want, and one missing from got would have nothing to point at.
    ASSERT_EQ(got.functions(), want.functions());
    for (sim::Bdf b : want.functions()) EXPECT_EQ(*got.function(b), *want.function(b));
  }
}

TEST(Lspci, FormattedRegisterFileReadsBackByteForByte) {
  sim::RegisterFile regs;
  // The three registers are set out of address order, and the last one, 0xFFC, is the final dword
  // of the 4096-byte space, so ordering and the end of the range are both covered.
  regs.set32(make_bdf(0, 20, 1), 0x9C, 0xA4001110);
  regs.set32(make_bdf(0, 13, 1), 0x840, 0x04000001);
  regs.set32(make_bdf(0xFE, 2, 1), 0xFFC, 0xDEADBEEF);
  const std::string text = sim::format_lspci(regs, {"from the simulator", ""});
  // rfind with position 0 tests for a prefix. An empty comment line comes out as a bare #, and
  // 00:0d.1 leads although it was set second, since the output goes by address (device 13 is 0d).
  EXPECT_EQ(text.rfind("# from the simulator\n#\n\n00:0d.1 ", 0), 0u) << text.substr(0, 80);
  const sim::RegisterFile back = read_dump(text);
  ASSERT_EQ(back.functions(), regs.functions());
  // Compares whole functions, so the bytes that were never set have to survive the round trip too.
  for (sim::Bdf b : regs.functions()) EXPECT_EQ(*back.function(b), *regs.function(b));
}

TEST(Lspci, MalformedDumpsNameTheLineAndWhatWasExpected) {
  const std::string head = "00:14.0 Hub\n";
  struct Case {
    std::string text, error;
  } cases[] = {
      {head + "00: 01 02 03\n", "dump.txt:2: expected 16 bytes after 00:, found 3 (is the dump cut short?)"},
      {head + row("00:", 0) + "10 01 02\n", "dump.txt:3: expected a device header `BB:DD.F description`"},
      {head + "00: 00 0g 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
       "dump.txt:2: row 00 byte 1: expected two hex digits, found `0g`"},
      {head + row("00:", 0) + row("04:", 0), "dump.txt:3: row offset 04: expected a multiple of 10"},
      {head + row("40:", 0) + row("40:", 0), "dump.txt:3: row 40 of device 00:14.0 is given twice (first at line 2)"},
      {row("00:", 0), "dump.txt:1: a register row outside a device"},
      {head + row("00:", 0) + "\n" + row("10:", 0), "dump.txt:4: a register row outside a device"},
      {"# cut after the header\n" + head, "dump.txt:2: device 00:14.0 has no register rows"},
      {head + row("00:", 0) + "\n" + head + row("00:", 0),
       "dump.txt:4: device 00:14.0 is given twice (first at dump.txt:1)"},
      {"0001:00:14.0 Hub\n" + row("00:", 0), "dump.txt:1: domain 0001"},
      {"00:20.0 Hub\n" + row("00:", 0), "dump.txt:1: device 20, function 0: expected a device up to 1f"},
      {"# nothing else\n", "dump.txt:2: no device in this dump"},
      // A word of the dump is quoted bounded, a control character escaped.
      {head + row("00:", 0) + std::string(100000, 'z') + "\n",
       "or a blank line between devices; found `" + std::string(64, 'z') + "\u2026`"},
      {head + "00: 00 \x1b] 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
       "byte 1: expected two hex digits, found `\\x1B]`"},
  };
  for (const Case& c : cases) EXPECT_THAT(dump_error(c.text), HasSubstr(c.error)) << c.text;
}

TEST(Lspci, AFunctionGivenInTwoDumpsIsAnError) {
  // One reader takes both files, since devices are tracked per reader and not per file. The second
  // file gives a different row, 10 instead of 00, and is still refused: two dumps are not merged
  // into one device.
  sim::LspciReader r;
  r.read("00:14.0 Hub\n" + row("00:", 0), "a.txt");
  try {
    r.read("# second\n\n00:14.0 Hub\n" + row("10:", 0), "b.txt");
    FAIL() << "no error";
  } catch (const sim::DumpError& e) {
    EXPECT_STREQ(e.what(), "b.txt:3: device 00:14.0 is given twice (first at a.txt:1)");
  }
}

TEST(Replay, OptionsReplaceTheDefaultsAndRegsReplaceDumpedBytes) {
  tooltest::TempDir dir;
  const std::string dump = dir.write("board.txt", "00:14.0 Hub\n" + row("00:", 0x00) + row("10:", 0x10));
  // An empty options path means no options, so the replay defaults are what the host and CPU get.
  sim::Scenario plain = sim::replay_scenario({dump}, "");
  EXPECT_EQ(plain.host().ecam_base, sim::kReplayEcamBase);
  EXPECT_EQ(plain.host().top_bus, sim::kReplayTopBus);
  EXPECT_EQ(plain.cpu.apic_base_msr, sim::kReplayApicBase);

  // The file sets neither ecam_base nor the APIC base, to show that keys left out keep their
  // defaults. Its last entry names 00:14.1, a function the dump doesn't have.
  const std::string opts = dir.write("opts.toml", R"(
[host]
top_bus = 0x7f
requested_rate = 2
[[host.agent]]
port_a_enable = 1
[cpu]
apic_id = 0x01000000
[regs]
"00:14.0+010" = 0x12345678
"00:14.1+09c" = 0xa4000000
)");
  sim::Scenario s = sim::replay_scenario({dump}, opts);
  EXPECT_EQ(s.host().ecam_base, sim::kReplayEcamBase);
  EXPECT_EQ(s.host().top_bus, 0x7F);
  EXPECT_EQ(s.host().requested_rate, 2);
  // The first [[host.agent]] table goes to index 0.
  EXPECT_EQ(s.host().agent_options[0].port_a_enable, 1);
  EXPECT_EQ(s.cpu.apic_id, 0x01000000u);
  EXPECT_EQ(s.cpu.apic_base_msr, sim::kReplayApicBase);
  const sim::Bdf hub = make_bdf(0, 20, 0), scratch = make_bdf(0, 20, 1);
  EXPECT_EQ(s.regs.read32(hub, 0x10), 0x12345678u);
  // The override at 0x10 covers four bytes; the next four keep the dumped 14 15 16 17.
  EXPECT_EQ(s.regs.read32(hub, 0x14), 0x17161514u);
  // An entry under [regs] is enough to make a function exist that was not dumped, and its other
  // registers read as ones.
  EXPECT_EQ(s.regs.read32(scratch, 0x9C), 0xA4000000u);
  EXPECT_EQ(s.regs.read32(scratch, 0xA0), 0xFFFFFFFFu);
  EXPECT_TRUE(s.regs.exists(scratch));
}

TEST(Replay, OptionFilesAreCheckedLikeScenarioFiles) {
  tooltest::TempDir dir;
  const std::string dump = dir.write("board.txt", "00:14.0 Hub\n" + row("00:", 0));
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[platform]\nsocket = 1\n", "opts.toml:1: platform: a replay runs on the dumped registers alone"},
      {"[host]\ntop_bus = 0x100\n", "opts.toml:2: host.top_bus: 256 is out of range"},
      {"[cpu]\napic = 1\n", "opts.toml:2: cpu.apic: unknown key"},
      {"[regs]\n\"00:14.0+002\" = 1\n", "the offset must be a multiple of 4"},
      {"[host]\necam_base = 0\n", "overlaps the configuration window"},
      {"[extra]\n", "opts.toml:1: extra: unknown key (expected one of host, cpu, regs)"},
  };
  for (const Case& c : cases) {
    // Each case is written under the same name because the expected messages contain opts.toml;
    // matching a substring leaves the temporary directory's path out of it.
    const std::string opts = dir.write("opts.toml", c.text);
    try {
      sim::replay_scenario({dump}, opts);
      // Records the failure and goes on, so one accepted file doesn't hide the results of the
      // cases after it.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const sim::InputError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error));
    }
  }
}

// A dump of every function of a register-file platform replays to the same
// trace as the platform itself.
TEST(ReplayCommand, DumpOfAPlatformReplaysItsTrace) {
  tooltest::TempDir dir;
  const std::string scenario = tooltest::source_path("tests/tools/data/two-hub.toml");
  const tooltest::Ran dumped = tooltest::run_linkinit({"dump-regs", scenario});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  const std::string dump = dir.write("board.txt", dumped.out);
  const tooltest::Ran traced = tooltest::run_linkinit({"trace", scenario});
  // The scenario itself serves as the options file, so the replay runs with the same host and CPU
  // settings as the traced run.
  const tooltest::Ran replayed = tooltest::run_linkinit({"replay", dump, "--options", scenario});
  // Compared with the traced run and not with 0: the two must end alike, however the platform
  // ends.
  EXPECT_EQ(replayed.status, traced.status) << replayed.err;
  // The same trace, then boot's block for the call.
  ASSERT_GT(replayed.out.size(), traced.out.size());
  // The extra character is the blank line between the trace and the call block. Comparing the
  // trace with it also shows that the replay's trace has no further event.
  EXPECT_EQ(replayed.out.substr(0, traced.out.size() + 1), traced.out + "\n");
  EXPECT_THAT(replayed.out.substr(traced.out.size()), HasSubstr("\ncall 1\n  progress  a0  "));
  // Two empty traces would compare equal above, so this keeps the test from passing on nothing.
  EXPECT_NE(traced.out, "");
}

TEST(ReplayCommand, MalformedDumpIsBadInputAndWritesNothing) {
  tooltest::TempDir dir;
  // The valid dump comes first, so the error turns up after one file has already been read; even
  // then nothing may be printed or written.
  const std::string good = dir.write("good.txt", "00:14.0 Hub\n" + row("00:", 0));
  const std::string bad = dir.write("bad.txt", "00:14.1 Scratch\n" + row("00:", 0) + "10: 00 00\n");
  // Only a path: the file must not exist before the run for the check below to mean anything.
  const std::string out = dir.path("host.bin");
  const tooltest::Ran r = tooltest::run_linkinit({"replay", good, bad, "--host-out", out});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr(bad + ":3: expected 16 bytes after 10:, found 2"));
  EXPECT_FALSE(std::filesystem::exists(out));

  // A dump that can't be opened counts as bad input as well, with the same status 2.
  const tooltest::Ran missing = tooltest::run_linkinit({"replay", dir.path("none.txt")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("none.txt: cannot open the dump"));
}

}  // namespace
