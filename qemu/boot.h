// One call of a register-file scenario in QEMU: the example calling
// firmware and the module in one flash image, booted from the reset vector
// on a q35 machine. The scenario's configuration space is a file behind a
// memory device's BAR at the scenario's own ecam_base, the HostBlock is
// placed at its own address before the processor starts, and what the call
// left is read back at its end: the module's post codes, the block and every
// register it changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "qemu/qemu.h"
#include "sim/engine/native.h"
#include "sim/input/scenario.h"

namespace qemu {

// QEMU's processor (-cpu max, one processor): the local APIC enabled at
// 0xFEE00000 as the bootstrap processor, APIC ID 0, and one logical
// processor per core in leaf 0xB.
sim::CpuState qemu_processor();

// Where the example caller keeps its stack (RAM below kCallerStackTop) and
// where the module's own post port goes; the RAM of the machine.
constexpr uint32_t kCallerStackBase = 0x00060000, kCallerStackTop = 0x00070000;
constexpr uint32_t kRamSize = 512u << 20;
constexpr uint16_t kReportPort = 0xE9;

// Empty when the route can run the scenario; otherwise one message naming
// the key that it cannot express, and why.
std::string inexpressible(const sim::Scenario& s);
// The [cpu] keys whose values differ from QEMU's processor, each as
// "key = scenario's value (QEMU: its value)".
std::vector<std::string> cpu_differences(const sim::Scenario& s);

struct RegisterChange {
  sim::Bdf bdf = 0;
  unsigned off = 0;
  uint32_t before = 0, after = 0;
  bool operator==(const RegisterChange&) const = default;
};

struct Result {
  sim::Stop stop = sim::Stop::kNone;  // kRet, kHlt or kSpin
  std::vector<sim::PortWrite> ports;  // the module's, in order
  std::vector<uint8_t> block;         // the HostBlock after the call
  // Dwords the call changed in functions that exist, in address order.
  std::vector<RegisterChange> changes;
  // Dwords written into functions that do not exist: the file keeps them
  // where a register file drops them.
  std::vector<RegisterChange> kept_writes;
  uint32_t eip = 0;          // where the processor stood at the end
  std::string report;        // the caller's end report
  std::string serial;        // the first serial port's output, with Options::serial
  std::string command_line;  // how QEMU ran
};

struct Options {
  std::string qemu;   // the program; find_qemu() when empty
  std::string image;  // the example caller's flash image; default_caller_image() when empty
  std::chrono::milliseconds timeout{30000};
  // Capture the first serial port (the serial trace build's console, with
  // image = caller-debug.bin) into Result::serial.
  bool serial = false;
  // Boot the HostBlock the image was built with (copied from the flash by
  // the caller) rather than the scenario's: for a caller whose options were
  // compiled in. The scenario still gives the registers and the address.
  bool image_block = false;
  // 0: one call, its end read back as above. N: the caller's own loop of
  // calls and platform resets, at most N calls in the boot; the report then
  // has a line per call and the post codes are the caller's and the
  // module's of every call.
  unsigned calls = 0;
};

// Throws QemuError (QEMU missing or hanging, the image unusable) or
// sim::InputError (inexpressible) with one message.
Result run(const sim::Scenario& s, const Options& o = {});

// Every dword the configuration space file (qemu/window.h) holds
// differently from what it held before the call, into r.changes for
// functions that exist and r.kept_writes for the others.
void read_window_changes(int fd, const sim::Scenario& s, Result& r);

// The build's example caller image (examples/firmware); $LINKINIT_CALLER_IMAGE
// (the .bin, with the .syms beside it) overrides it. The same caller with
// the serial trace build of the module is caller-debug.bin beside it.
std::string default_caller_image();
std::string debug_caller_image();

// The same scenario on the native route with QEMU's processor answers, for
// comparing: the call's result and the registers it changed.
struct NativeCall {
  sim::CallResult result;
  std::vector<RegisterChange> changes;
};
NativeCall run_native(const sim::Scenario& s);

// Empty when both ended the same way with the same post codes, the same
// final HostBlock and the same changed registers; otherwise the first
// difference.
std::string first_difference(const Result& q, const NativeCall& n);

}  // namespace qemu
