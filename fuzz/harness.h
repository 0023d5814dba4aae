// A fuzz input as a platform for one call of the module.
//
// The input gives what a caller and a board can get wrong: the option and
// output bytes of the HostBlock, the processor's answers, which functions of
// the sockets and hubs exist, and the contents of every register the module
// touches, in the order it first touches them. Bytes past the end of the
// input read as 0. In order:
//
//   flags                  1   bits 0..3: bits 8..11 of the APIC base register;
//                              bits 4..6: where the block sits (0: 0x00100000)
//   top_bus .. hub_fe4_select  13  HostBlock+0x004..0x010
//   post_port_override     1
//   post_port              2
//   result_flags           4   the output area as an earlier call left it
//   reset_kind, rate_result, rate_index  1 each
//   apic_id                4   the local APIC ID register
//   cpuid 0xB.1 EAX        4
//   function masks        18   bit f: function f exists; sockets at devices
//                              0, 2, 3 of their buses, then hubs at devices
//                              13, 14, 16, 17, 20, 22 of theirs
//   second-hub bus pair    2   I/O hub 0's bytes 0x160 and 0x161; the second
//                              hub's functions sit on the bus 0x160 names
//   agent options        708   HostBlock+0x015..0x2D8
//   register values            4 bytes each, little-endian, one per dword of
//                              an existing function at its first access;
//                              a dword first written whole needs none
//
// Configuration space sits at 0xE0000000 and the local APIC at 0xFEE00000,
// the block at one of eight places beside them, so the layout always holds;
// the LinkContext starts as garbage, as a caller's block may hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/engine/native.h"
#include "sim/input/scenario.h"

namespace fuzz {

constexpr uint32_t kEcamBase = 0xE0000000;
constexpr uint64_t kApicBase = 0xFEE00000;
constexpr uint8_t kContextGarbage = 0xA5;

struct Run {
  // The platform the input described, with every register the call touched
  // given as it was before the call: replays to the same trace.
  sim::Scenario scenario;
  sim::CallResult result;
  std::vector<std::string> violations;  // of the memory contract
};

// One native call on the platform the input describes, and the checker.
Run run_input(std::span<const uint8_t> data);
// The same through another route (the firmware image under the emulator).
Run run_input(std::span<const uint8_t> data, sim::Route& route);
// The same call, only its breaches of the contract: the fuzzing path.
std::vector<std::string> contract_violations_of(std::span<const uint8_t> data);

// The input that describes s, with the registers read from the machine s
// makes as the module touches them: a seed that starts where s starts (the
// block at 0x00100000 unless s puts it at one of the other places).
std::vector<uint8_t> input_for(const sim::Scenario& s);
// The same for a block about to be passed to a call on the machine as it is
// now (a later call of a boot, say); the machine only answers reads.
std::vector<uint8_t> input_for(std::span<const uint8_t> block, sim::Machine& source,
                               uint32_t address = sim::kDefaultBlockAddress);

// s as a register-file scenario file.
std::string scenario_toml(const sim::Scenario& s);

// Runs the input and, on a breach of the contract, prints it and aborts: the
// one entry of the fuzzer and of the replay driver.
int fuzz_one(const uint8_t* data, size_t size);

}  // namespace fuzz
