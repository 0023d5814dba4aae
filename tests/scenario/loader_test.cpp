// Scenario files: every field lands in the block by name, and every mistake
// is one message naming the file, the line and the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/input/scenario.h"

using namespace linkinit;

namespace {

// Array tables fill the block in file order, and the empty ones here move the next to a higher
// index. The first rate table is empty so that the window and param values land in
// rate_options[1]; the empty second agent puts rev16_settings in agent_options[2], and that
// agent's empty first link puts group_mode in link_options[1].
constexpr const char* kGood = R"(
[host]
address = 0x00200000
ecam_base = 0xE0000000
top_bus = 0x7F
requested_rate = 32
run_flags = 2
post_port = 0x3F8
result_flags = 0x106

[[host.agent]]
port_a_enable = 1
port_b_link = 1
[[host.agent.link]]
link_ctl_option = 1
[[host.agent.link.rate]]
[[host.agent.link.rate]]
window_enable = 1
window_value = 0x12
param_x = [[1, 0x20], [0, 0], [1, 5]]
param_y = [[0, 0], [1, 2], [0, 0]]
param_z = [[1, 0x80], [0, 0], [0, 0]]

[[host.agent]]
[[host.agent]]
rev16_settings = 1
[[host.agent.link]]
[[host.agent.link]]
group_mode = 2

[cpu]
apic_base_msr = 0xFEE00900
apic_id = 0x01000000
cpuid_b_1 = [4, 8, 1, 0]

[regs]
"00:14.0+000" = 0x1A2B7A7A
"ff:1f.7+ffc" = 7
)";

TEST(ScenarioLoader, FieldsLandInTheBlockByName) {
  const sim::Scenario s = sim::parse_scenario(kGood, "good.toml");
  const HostBlock& h = s.host();
  EXPECT_EQ(s.address, 0x00200000u);
  EXPECT_EQ(h.ecam_base, 0xE0000000u);
  EXPECT_EQ(h.top_bus, 0x7F);
  EXPECT_EQ(h.requested_rate, 32);
  EXPECT_EQ(h.run_flags, 2);
  EXPECT_EQ(h.post_port, 0x3F8);
  EXPECT_EQ(h.result_flags, 0x106u);
  EXPECT_EQ(h.agent_options[0].port_a_enable, 1);
  EXPECT_EQ(h.agent_options[0].port_b_link, 1);
  EXPECT_EQ(h.agent_options[0].link_options[0].link_ctl_option, 1);
  const RateOptions& r = h.agent_options[0].link_options[0].rate_options[1];
  EXPECT_EQ(r.window_enable, 1);
  EXPECT_EQ(r.window_value, 0x12u);
  EXPECT_EQ(r.param_x[0].enable, 1);
  EXPECT_EQ(r.param_x[0].value, 0x20);
  EXPECT_EQ(r.param_x[2].value, 5);
  EXPECT_EQ(r.param_y[1].value, 2);
  EXPECT_EQ(r.param_z[0].value, 0x80);
  // The empty rate table must stay zero: a 1 here would mean the second table's values went to
  // index 0 as well.
  EXPECT_EQ(h.agent_options[0].link_options[0].rate_options[0].window_enable, 0);
  EXPECT_EQ(h.agent_options[2].rev16_settings, 1);
  EXPECT_EQ(h.agent_options[2].link_options[1].group_mode, 2);
  EXPECT_EQ(s.cpu.apic_base_msr, 0xFEE00900u);
  EXPECT_EQ(s.cpu.apic_id, 0x01000000u);
  EXPECT_EQ(s.cpu.cpuid_b_1, (std::array<uint32_t, 4>{4, 8, 1, 0}));
  // Keys give the device in hex, so "00:14.0" is device 20 and "ff:1f.7" is device 31, function 7.
  // Naming one register defines its function, whose other offsets then read 0.
  EXPECT_EQ(s.regs.read32(sim::make_bdf(0, 20, 0), 0), 0x1A2B7A7Au);
  EXPECT_EQ(s.regs.read32(sim::make_bdf(0, 20, 0), 4), 0u);
  EXPECT_EQ(s.regs.read32(sim::make_bdf(0xFF, 31, 7), 0xFFC), 7u);
  // No key names function 1 of device 20, so it reads as all ones, as an absent PCI function does.
  EXPECT_EQ(s.regs.read32(sim::make_bdf(0, 20, 1), 0), 0xFFFFFFFFu);

  // A model-specific register holds 64 bits, bit 63 too, however the hex
  // literal is written; TOML's signed integers alone would refuse it.
  const std::string head = "[host]\necam_base = 0xE0000000\n[cpu]\ncpuid_b_1 = [4, 0, 0, 0]\napic_base_msr = ";
  // The texts vary how the literal is spelled: underscores and a trailing comment, leading zeros
  // that take it to twenty digits while the value still fits 64 bits, and a dotted key.
  // 0x7FFFFFFFFEE00900 has bit 63 clear and fits a signed integer, so it covers the ordinary case
  // beside the others.
  const struct {
    std::string text;
    uint64_t value;
  } msrs[] = {
      {head + "0x8000000000000900\n", 0x8000000000000900u},
      {head + "0xFFFF_FFFF_FEE0_0900  # all the high bits\n", 0xFFFFFFFFFEE00900u},
      {head + "0x00008000000000000900\n", 0x8000000000000900u},
      {head + "0x7FFFFFFFFEE00900\n", 0x7FFFFFFFFEE00900u},
      // On the first line after a byte order mark, which takes no column.
      {"\xEF\xBB\xBF"
       "cpu.apic_base_msr = 0x8000000000000900\ncpu.cpuid_b_1 = [4, 0, 0, 0]\n"
       "host.ecam_base = 0xE0000000\n",
       0x8000000000000900u},
  };
  for (const auto& m : msrs) {
    EXPECT_EQ(sim::parse_scenario(m.text, "msr.toml").cpu.apic_base_msr, m.value) << m.text;
  }
}

TEST(ScenarioLoader, DefaultsWhenSectionsAreAbsent) {
  const sim::Scenario s = sim::parse_scenario("[host]\necam_base = 0xE0000000\n", "min.toml");
  EXPECT_EQ(s.address, 0x00100000u);
  EXPECT_EQ(s.cpu.apic_base_msr, 0u);
  EXPECT_TRUE(s.regs.functions().empty());
  // Starts past the first four bytes, which hold ecam_base, the one field given. The rest must be
  // zero, top_bus included: with no [platform] there is nothing for it to follow.
  for (size_t i = 4; i < s.block.size(); ++i) ASSERT_EQ(s.block[i], 0) << i;
}

// message is a piece that the error text must contain, not the whole of it, so a case can leave
// out the file name or the list of known keys.
struct BadCase {
  std::string text, message;
};

// The layout cases at the end rest on a block of 0x59a bytes and a window of 256 MiB. From
// 0xffffff00 the block would end at 0x100000499, beyond 4 GiB, while from 0xfffff000 it ends at
// 0xfffff599, which fits but lies in the flash. A window at 0xE0000000 stops at 0xefffffff, below
// the APIC page and the flash; one at 0xF0000000 reaches 0xffffffff and covers both.
TEST(ScenarioLoader, MistakesNameTheFileLineAndKey) {
  // These two lines open many of the cases. Parsing them alone at the end shows that those cases
  // fail for the lines added to them.
  const std::string ok = "[host]\necam_base = 0xE0000000\n";
  const BadCase cases[] = {
      {"[host]\necam_base = 0xE0000000\ntop_buss = 1\n",
       "bad.toml:3: host.top_buss: unknown key (expected one of ecam_base"},
      {"[host]\necam_base = 0xE0000000\ntop_bus = 256\n",
       "bad.toml:3: host.top_bus: 256 is out of range: expected 0..0xff (8 bits)"},
      {"[host]\necam_base = 0xE0000000\ntop_bus = -1\n", "host.top_bus: -1 is out of range"},
      {"[host]\necam_base = 0xE0000000\npost_port = 0x10000\n",
       "host.post_port: 65536 is out of range: expected 0..0xffff (16 bits)"},
      {"[host]\necam_base = 0xE0000000\nrun_flags = true\n",
       "bad.toml:3: host.run_flags: expected an integer, found a boolean"},
      {"[host]\necam_base = 0xE0000000\nrun_flags = \"1\"\n", "host.run_flags: expected an integer, found a string"},
      {"[host]\necam_base = 0xE0000000\n[[host.agent]]\nport_a_enable = 2\n[[host.agent.link]]\nlink_ctl_option = "
       "1\nfeature3_enable = 1\n",
       "bad.toml:7: host.agent[0].link[0].feature3_enable: unknown key"},
      {"[host]\necam_base = 0xE0000000\n[[host.agent]]\n[[host.agent.link]]\n[[host.agent.link.rate]]\nparam_x = [[1, "
       "2], [3, 4]]\n",
       "host.agent[0].link[0].rate[0].param_x: expected exactly 3 (enable, value) pairs, found 2"},
      {"[host]\necam_base = 0xE0000000\n[[host.agent]]\n[[host.agent.link]]\n[[host.agent.link.rate]]\nparam_z = [[1, "
       "2], [3, 4, 5], [0, 0]]\n",
       "host.agent[0].link[0].rate[0].param_z[1]: at most 2 integers, found 3"},
      {"[host]\necam_base = 0xE0000000\n[[host.agent]]\n[[host.agent.link]]\n[[host.agent.link.rate]]\nwindow_value = "
       "0x100000000\n",
       "rate[0].window_value: 4294967296 is out of range: expected 0..0xffffffff (32 bits)"},
      {"[host]\necam_base = 0xE0000000\nagent = [{}, {}, {}, {}, {}]\n", "host.agent: at most 4 agent tables, found 5"},
      {"[host]\necam_base = 0xE0000000\n[[host.agent]]\nlink = [{}, {}, {}]\n",
       "host.agent[0].link: at most 2 link tables, found 3"},
      {"[host]\necam_base = 0xE0000000\n[cpu]\ncpuid_b_1 = [1, 2, 3]\n",
       "bad.toml:4: cpu.cpuid_b_1: expected 4 values"},
      {"[host]\necam_base = 0xE0000000\n[cpu]\napic = 1\n",
       "cpu.apic: unknown key (expected one of apic_base_msr, apic_id, cpuid_b_1)"},
      {"[host]\necam_base = 0xE0000000\n[regs]\n\"00:14.0+002\" = 1\n",
       "bad.toml:4: regs.\"00:14.0+002\": the offset must be a multiple of 4"},
      {"[host]\necam_base = 0xE0000000\n[regs]\n\"00:20.0+000\" = 1\n",
       "regs.\"00:20.0+000\": expected a register as \"BB:DD.F+OOO\""},
      {"[host]\necam_base = 0xE0000000\n[regs]\n\"0:14.0+000\" = 1\n", "regs.\"0:14.0+000\": expected a register"},
      {"[host]\necam_base = 0xE0000000\n[regs]\n\"00:14.0+000\" = 0x100000000\n",
       "is out of range: expected 0..0xffffffff"},
      {"[hots]\n", "bad.toml:1: hots: unknown key (expected one of host, cpu, regs, platform)"},
      // What a message quotes of the input is bounded and cannot reorder the line.
      {"[host]\n" + std::string(100000, 'k') + " = 1\n",
       "bad.toml:2: host." + std::string(64, 'k') + "\u2026: unknown key (expected one of"},
      {"[host]\n\"a\u202Eb\u2066c\" = 1\n", "bad.toml:2: host.a\\u{202E}b\\u{2066}c: unknown key"},
      // The key an inline table gives twice, not the table's own.
      {"[host]\necam_base = 0xE0000000\nx = {a = 1, a = 2}\n", "bad.toml:3: x.a: defined twice"},
      {"[host]\necam_base = 0xE0000000\nx = {a = 1, b = {c = \"a,b=\", c = 2}}\n", "bad.toml:3: x.b.c: defined twice"},
      {"[host]\necam_base = 0xE0000000\nx = [{a = 1}, {a = 1, \"a\" = 2}]\n", "bad.toml:3: x[1].a: defined twice"},
      // Bit 63 set: 64 bits are an MSR's, not a 32-bit field's.
      {"[host]\necam_base = 0xE0000000\n[cpu]\napic_id = 0x8000000000000000\n",
       "bad.toml:4: cpu.apic_id: 0x8000000000000000 is out of range: expected 0..0xffffffff (32 bits)"},
      {"[host]\necam_base = 0xE0000000\n[cpu]\napic_base_msr = 0x1_0000_0000_0000_0000\n", "bad.toml:4: "},
      {"[host]\necam_base = 0xE0000000\ntop_bus = \n", "bad.toml:3: "},
      {"[host]\necam_base = 0\n", "host.address: the HostBlock (0x100000..0x100599) overlaps the configuration window"},
      {"[host]\necam_base = 0xF0000000\n[cpu]\napic_base_msr = 0xFEE00900\n",
       "cpu.apic_base_msr: the local APIC page (0xfee00000..0xfee00fff) overlaps the configuration window"},
      {"[host]\necam_base = 0xE0000000\naddress = 0xF1000\n",
       "host.address: the HostBlock (0xf1000..0xf1599) overlaps the stack"},
      {"[host]\necam_base = 0xE0000000\naddress = 0xFFFFFF00\n",
       "host.address: the HostBlock at 0xffffff00 runs past 4 GiB"},
      {"[host]\necam_base = 0xE0000000\naddress = 0xFFFFF000\n",
       "host.address: the HostBlock (0xfffff000..0xfffff599) overlaps the flash the firmware executes from "
       "(0xffff8000..0xffffffff)"},
      {"[host]\necam_base = 0xF0000000\n",
       "host.ecam_base: the flash the firmware executes from (0xffff8000..0xffffffff) overlaps the configuration "
       "window"},
  };
  for (const BadCase& k : cases) {
    try {
      sim::parse_scenario(k.text, "bad.toml");
      // Reached only if the text was accepted. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted: " << k.text;
    } catch (const sim::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << "got: " << e.what();
    }
  }
  EXPECT_NO_THROW(sim::parse_scenario(ok, "ok.toml"));
}

TEST(ScenarioLoader, UnreadableFileIsNamed) {
  try {
    sim::load_scenario_file("/nonexistent/platform.toml");
    FAIL();
  } catch (const sim::InputError& e) {
    // Compared whole, unlike the table's messages, so the system's wording for a missing file is
    // part of the expectation. There is no line or key to name, as nothing was read.
    EXPECT_STREQ(e.what(), "/nonexistent/platform.toml: cannot open the scenario file: No such file or directory");
  }
}

}  // namespace
