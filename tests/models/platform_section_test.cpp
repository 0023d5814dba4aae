// The [platform] section: every mistake is one message with the file, the
// line and the key, like the rest of the scenario loader.
#include <gtest/gtest.h>

#include <array>

#include "sim/input/scenario.h"

namespace {

// Runs short scenario texts through the loader and compares the exact result. The two refusal
// tests go through error_of, which parses the text and builds a machine inside one try block, so
// an InputError from either stage comes back as its message, while text that yields a machine
// gives "no error". An exception of another type escapes and fails the test. The precedence test
// stops after parsing and reads the processor values straight from the scenario, then uses
// error_of for one last refusal.
std::string error_of(const std::string& text) {
  try {
    sim::make_machine(sim::parse_scenario(text, "p.toml"));
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "no error";
}

TEST(PlatformSection, MistakesNameTheFileLineAndKey) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[platform]\nsocket2 = {}\n",
       "p.toml:2: platform.socket2: unknown key (expected one of socket0, socket1, hub0, hub1, wires, local_socket, "
       "package_shift, apic_id, apic_base_msr)"},
      {"[platform]\n[platform.hub0]\nbus = 1\n", "p.toml:3: platform.hub0.bus: I/O hub 0 is always on bus 0"},
      {"[platform]\n[platform.hub0]\n[platform.socket0.link1]\nrate = 0x80\n",
       "p.toml:4: platform.socket0.link1.rate: 128 is out of range: expected 0..0x7f (a 7-bit rate code)"},
      {"[platform]\n[platform.hub0.link0]\nsweep_status = 0x40\n",
       "p.toml:3: platform.hub0.link0.sweep_status: expected 0x30 or 0x50"},
      {"[platform]\n[platform.hub0]\n[platform.socket0.link0]\nsweep_window = [1, 2]\n",
       "p.toml:4: platform.socket0.link0.sweep_window: unknown key (expected one of min_rate, max_rate, rate, "
       "features, cap_code)"},
      {"[platform]\n[platform.hub0.link0]\nsweep_window = [0xB0, 0x90]\n",
       "p.toml:3: platform.hub0.link0.sweep_window: expected [lowest, highest] with the first not above the second"},
      {"[platform]\n[platform.hub0]\nrate_field = true\n",
       "p.toml:3: platform.hub0.rate_field: expected an integer, found a boolean"},
      {"[platform]\n[platform.socket0]\n",
       "p.toml:1: platform: the platform needs I/O hub 0 ([platform.hub0]), which every call reads"},
      {"[platform]\n[platform.hub0]\n[platform.hub1]\nbus = 0xFF\n[platform.socket0]\n",
       "p.toml:3: platform.hub1: on bus 0xff, the bus of socket0"},
      {"[platform]\nlocal_socket = 1\napic_id = 0\n[platform.hub0]\n",
       "p.toml:3: platform.apic_id: give either local_socket or apic_id, not both"},
      {"[platform]\npackage_shift = 8\n[platform.hub0]\n",
       "p.toml:2: platform.package_shift: with local_socket the shift must be at most 7, so the package number stays "
       "in bits 24..31"},
      {"[platform]\n[platform.hub0]\n[platform.socket0.link0]\nmin_rate = 24\nmax_rate = 22\n",
       "p.toml:3: platform.socket0.link0: min_rate 24 is above max_rate 22"},
      {"[platform]\n[platform.hub0]\n[platform.wires]\n\"hub0.link0\" = \"hub1.link0\"\n",
       "p.toml:4: platform.wires.\"hub0.link0\": hub1.link0 belongs to hub1, which the platform does not have"},
      {"[platform]\n[platform.hub0]\n[platform.socket0]\n[platform.wires]\n\"hub0.link0\" = \"socket0.link0\"\n"
       "\"hub0.link1\" = \"socket0.link0\"\n",
       "p.toml:6: platform.wires.\"hub0.link1\": socket0.link0 is already wired to hub0.link0"},
      {"[platform]\n[platform.hub0]\n[platform.wires]\n\"hub0.link0\" = \"hub0.link1\"\n",
       "p.toml:4: platform.wires.\"hub0.link0\": both ends belong to hub0"},
      {"[platform]\n[platform.hub0]\n[platform.wires]\n\"hub0.link2\" = \"hub0.link1\"\n",
       "p.toml:4: platform.wires.\"hub0.link2\": expected a link end such as \"socket0.link0\" or \"hub1.link1\" as "
       "the "
       "key"},
      {"[platform]\n[platform.hub0]\n[platform.wires]\n\"hub0.link0\" = 3\n",
       "p.toml:4: platform.wires.\"hub0.link0\": expected a link end such as \"socket0.link0\" or \"hub1.link1\", "
       "found "
       "an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole message is compared, so rewording one in the loader means changing its row here.
    // The comparison is by content, because error_of returns a std::string.
    EXPECT_EQ(error_of(c.text), c.message);
  }
}

// The platform's processor values go through the same layout check as [cpu]'s,
// and the message names the key that put the page there.
TEST(PlatformSection, ApicPageWhereTheLayoutHasNoRoomIsRefused) {
  // The page is the MSR value without its low 12 bits: 0x000F2900 gives 0xf2000..0xf2fff, which
  // falls inside the stack. The first row sets no MSR value, so the default page at 0xfee00000
  // meets a window moved up to 0xf0000000. These messages carry no line number.
  const struct {
    // Each text brings its own [host] table and must end with a newline, since the loop appends
    // another table header.
    const char* keys;
    const char* message;
  } cases[] = {
      {"[host]\necam_base = 0xF0000000\n[platform]\n",
       "p.toml: platform.apic_base_msr: the local APIC page (0xfee00000..0xfee00fff) overlaps the configuration "
       "window (0xf0000000..0xffffffff) at host.ecam_base 0xf0000000"},
      {"[host]\necam_base = 0xE0000000\n[platform]\napic_base_msr = 0x00100900\n",
       "p.toml: host.address: the HostBlock (0x100000..0x100599) overlaps the local APIC page (0x100000..0x100fff)"},
      {"[host]\necam_base = 0xE0000000\n[platform]\napic_base_msr = 0x000F2900\n",
       "p.toml: platform.apic_base_msr: the local APIC page (0xf2000..0xf2fff) overlaps the stack (0xf0000..0xf3fff)"},
      {"[host]\necam_base = 0xE0000000\n[platform]\napic_base_msr = 0xFFFFF900\n",
       "p.toml: platform.apic_base_msr: the local APIC page (0xfffff000..0xffffffff) overlaps the flash the firmware "
       "executes from (0xffff8000..0xffffffff)"},
      {"[host]\necam_base = 0xE0000000\n[platform]\napic_base_msr = 0x00100900\n[cpu]\napic_base_msr = 0xFEE00900\n",
       "no error"},  // [cpu]'s value wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // Hub 0 is added because a platform without it is refused for that reason, which would hide
    // the layout message. As a full table header it also works after the row that ends in [cpu].
    EXPECT_EQ(error_of(std::string(c.keys) + "[platform.hub0]\n"), c.message);
  }
}

// [cpu] and [platform] together: each [cpu] key wins, the platform answers
// the rest, and the APIC ID sits above the shift that cpuid reports.
TEST(PlatformSection, CpuKeysWinOneByOneAndThePlatformAnswersTheRest) {
  // With local_socket the expected ID is the socket number shifted left by the package shift and
  // then by 24: socket 1 with shift 2 gives 0x04000000. In the second row the shift of 3 comes
  // from [cpu] and still moves the platform's ID, to 0x08000000. An ID given outright, in either
  // table, stays as written whatever the shift.
  const struct {
    const char* text;
    uint64_t apic_base_msr;
    uint32_t apic_id, shift;
  } cases[] = {
      {"[platform]\nlocal_socket = 1\npackage_shift = 2\n[cpu]\napic_base_msr = 0xFEC00900\n", 0xFEC00900, 0x04000000,
       2},
      {"[platform]\nlocal_socket = 1\n[cpu]\ncpuid_b_1 = [3, 0, 0, 0]\n", 0xFEE00900, 0x08000000, 3},
      {"[platform]\nlocal_socket = 1\npackage_shift = 2\n[cpu]\napic_id = 0x01000000\n", 0xFEE00900, 0x01000000, 2},
      {"[platform]\napic_id = 0x03000000\n[cpu]\ncpuid_b_1 = [5, 0, 0, 0]\n", 0xFEE00900, 0x03000000, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No machine is built here, so the merged values must already be in s.cpu when parsing
    // returns.
    const sim::Scenario s =
        sim::parse_scenario("[host]\necam_base = 0xE0000000\n" + std::string(c.text) + "[platform.hub0]\n", "p.toml");
    EXPECT_EQ(s.cpu.apic_base_msr, c.apic_base_msr);
    EXPECT_EQ(s.cpu.apic_id, c.apic_id);
    // The shift is the first of the four cpuid words, and the other three are expected to be zero.
    EXPECT_EQ(s.cpu.cpuid_b_1, (std::array<uint32_t, 4>{c.shift, 0, 0, 0}));
  }
  // Socket 1 shifted by 8 and then by 24 would need bit 32, one past the end of the 32-bit ID. The
  // message names cpu.cpuid_b_1 because that key supplied the shift, whereas the same limit broken
  // by package_shift is reported under platform.package_shift.
  EXPECT_EQ(
      error_of("[host]\necam_base = 0xE0000000\n[platform]\nlocal_socket = 1\n[platform.hub0]\n[cpu]\ncpuid_b_1 = "
               "[8, 0, 0, 0]\n"),
      "p.toml: cpu.cpuid_b_1: a package shift of 8 leaves platform.local_socket no room in the APIC ID's bits "
      "24..31 (at most 7)");
}

}  // namespace
