// A scenario: one call's HostBlock and its placement, the processor's
// answers, the register file and, optionally, the chip models of a platform.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "sim/base/error.h"
#include "sim/base/toml_fwd.h"
#include "sim/engine/layout.h"
#include "sim/engine/machine.h"
#include "sim/engine/register_file.h"

namespace sim {

struct PlatformDescription;

struct Scenario {
  std::string source = "<scenario>";  // file name, for messages
  uint32_t address = kDefaultBlockAddress;
  std::vector<uint8_t> block = std::vector<uint8_t>(kHostBlockSize, 0);
  CpuState cpu;
  std::string apic_base_key = "cpu.apic_base_msr";      // where the APIC base came from, for messages
  RegisterFile regs;                                    // [regs]: the dwords given
  std::shared_ptr<const PlatformDescription> platform;  // [platform]: chip models
  // Values that load but contradict each other, each naming the file, line
  // and key and what the call will do; the tools print them.
  std::vector<std::string> warnings;

  linkinit::HostBlock& host() { return *reinterpret_cast<linkinit::HostBlock*>(block.data()); }
  const linkinit::HostBlock& host() const { return *reinterpret_cast<const linkinit::HostBlock*>(block.data()); }
};

Scenario load_scenario_file(const std::string& path);
Scenario parse_scenario(std::string_view text, const std::string& source);
// The [host] and its agents, links and rate blocks of a parsed document
// into block; for tools that take options from a scenario file.
void apply_host_section(const toml::table& doc, const std::string& source, Scenario& s);
// The same for [cpu] into s.cpu, and for [regs] into regs (set32 per dword).
void apply_cpu_section(const toml::table& doc, const std::string& source, Scenario& s);
void apply_regs_section(const toml::table& doc, const std::string& source, RegisterFile& regs);

// Empty when the configuration window is aligned to its size and the block,
// the stack, the window, the local APIC page and the flash do not overlap;
// otherwise what is wrong, starting with the key that says so. Both routes
// run every layout it accepts.
std::string check_layout(const Scenario& s);

// The machine the scenario describes, ready for its first call.
Machine make_machine(const Scenario& s);

// Parses "BB:DD.F+OOO"; false when the text is not of that form.
bool parse_register_key(std::string_view key, Bdf& bdf, unsigned& off);

}  // namespace sim
