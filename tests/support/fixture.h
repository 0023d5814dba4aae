// A small platform for tests: a register-file scenario built in code, run
// natively, with helpers to read the trace and the final block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/records.h"
#include "sim/engine/native.h"
#include "sim/input/scenario.h"

namespace fixture {

constexpr uint32_t kEcamBase = 0xE0000000;
constexpr uint64_t kApicBase = 0xFEE00900;  // enabled, base 0xFEE00000

struct Platform {
  sim::Scenario scenario;
  std::unique_ptr<sim::Machine> machine_;

  // ecam_base 0xE0000000, top_bus 0xFF, the local APIC enabled at 0xFEE00000.
  Platform();

  linkinit::HostBlock& host() { return scenario.host(); }
  Platform& reg(unsigned bus, unsigned dev, unsigned fn, unsigned off, uint32_t value);
  Platform& function(unsigned bus, unsigned dev, unsigned fn);

  // The machine is made from the scenario on first use and then kept, so
  // registers written by one call are seen by the next.
  sim::Machine& machine();
  uint32_t read32(unsigned bus, unsigned dev, unsigned fn, unsigned off);

  // One whole call. Where the build has the emulated route, the firmware
  // image makes the same call on a copy of the machine, and any difference
  // in the trace or the final block is a test failure.
  sim::CallResult run();
  // Runs body on a fresh, initialised context; the trace starts after it.
  sim::CallResult run_phase(const std::function<void(linkinit::LinkContext*)>& body);
};

std::vector<std::string> lines(const sim::CallResult& r);
// Lines that start with prefix, in order.
std::vector<std::string> grep(const sim::CallResult& r, const std::string& prefix);
// Lines that name one register, "BB:DD.F+OOO", in order.
std::vector<std::string> at(const sim::CallResult& r, const std::string& reg);
// Bytes written to the given port.
std::vector<uint8_t> port_bytes(const sim::CallResult& r, uint16_t port = 0x80);
// Every value written to the progress scratch register, in order.
std::vector<uint32_t> progress_writes(const sim::CallResult& r);
const linkinit::HostBlock& block_of(const sim::CallResult& r);

}  // namespace fixture
