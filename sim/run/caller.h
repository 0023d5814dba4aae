// The calling firmware: it fills the HostBlock once from the scenario, calls
// run_link_init, reads the output area, performs the platform reset that
// reset_kind asks for, clears the output area and calls again, until a call
// completes, the processor stops in a fatal halt, or the calls run out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/engine/machine.h"
#include "sim/engine/native.h"
#include "sim/input/scenario.h"
#include "sim/names/culprit.h"
#include "sim/names/regmap.h"

namespace sim {

class ChipModels;

// The calls of one boot before the caller stops and counts a boot loop, as
// the example firmware's caller is built (LINKINIT_CALLER_MAX_RESETS).
constexpr unsigned kCallerMaxCalls = LINKINIT_CALLER_MAX_RESETS;

struct CallerOptions {
  unsigned max_calls = kCallerMaxCalls;
  bool keep_output = false;  // leave the output area as the last call left it
  bool trace = false;        // keep each call's access trace
};

// What the caller did after a call.
enum class ResetDone : uint8_t {
  kNone,
  kSettings,  // reset_kind 1: settings programmed for the next reset
  kRate,      // reset_kind 2: the hubs' rate field set from rate_result, then the reset
  kModule,    // the module reset the platform itself and halted
  kNotDone,   // asked for, but the calls ran out
  kOneCall,   // asked for, not performed: the command makes one call by design (replay)
};
// "platform reset for the programmed settings (reset_kind 1)", and the key
// a JSON document carries ("settings"); sim/run/endings.cpp has them all.
const char* reset_done_name(ResetDone r);
const char* reset_done_key(ResetDone r);

struct CallReport {
  unsigned number = 0;  // from 1
  CallResult result;
  uint32_t progress_register = 0;  // bus 0, device 20, function 1, 0x9C, at the end
  uint32_t fatal_history = 0;      // the same function, 0xA0
  uint8_t exit_code = 0;           // 0xE8..0xEC for a return through an exit of the entry sequence, else 0
  uint32_t result_flags = 0;
  uint8_t reset_kind = 0, rate_result = 0, rate_index = 0;
  uint32_t result_flags_on_entry = 0;  // what the caller left in the output area
  uint8_t reset_kind_on_entry = 0;
  ResetDone reset = ResetDone::kNone;
  uint8_t hub_rate_field = 0;  // written to the hubs before a rate reset
  // A reset of a register file: with no chip models the registers keep
  // what the call left, so the next call sees the same platform.
  bool registers_unchanged = false;
  // For a fatal halt, the module's own reset, or the last call of a boot
  // loop: the register read that decided it (sim/names/culprit.h). Needs the trace.
  std::string culprit;

  CallEnding ending() const { return {result, fatal_history, reset == ResetDone::kModule, reset_kind, exit_code}; }
};

enum class BootEnd : uint8_t {
  kComplete,   // a call ended at 0xEA and asked for no reset
  kFatalHalt,  // the processor spins in the fatal halt
  kBootLoop,   // the calls ran out
  kStopped,    // a call returned early on its run flags and asked for no reset
  kFailed,     // a call faulted, ran past its access limit, or halted without a reset
};
// "fatal halt", and its key "fatal-halt".
const char* boot_end_name(BootEnd e);
const char* boot_end_key(BootEnd e);

struct BootReport {
  BootEnd end = BootEnd::kFailed;
  std::vector<CallReport> calls;
  std::string why;  // one line
  uint8_t fatal_major = 0, fatal_minor = 0;
  std::string culprit;  // a boot loop's: the last call's
};

// Why a call ended where it did, in the caller's terms: "every phase ran",
// "fatal halt e1 02: ...", "settings were programmed that take effect at
// the next reset".
std::string call_why(const CallReport& c);
// What the caller did after a call: "hub rate field 1 (rate code 22), then
// a platform reset".
std::string call_reset_words(const CallReport& c);

// The exit code of a call from the progress scratch register it left: the
// progress code 0xEA, 0xE9 or 0xEC, or 0xE8 or 0xEB in status byte 2; 0 for
// anything else.
uint8_t exit_code_of(uint32_t progress_register);

class Caller;

// Told before each call of a boot, with its number from 1: where a fault
// campaign arms the fault for that call.
class CallHook {
 public:
  virtual ~CallHook() = default;
  virtual void before_call(unsigned number, Caller& caller) = 0;
};

class Caller {
 public:
  // The machine is made from the scenario and kept for every call.
  Caller(const Scenario& s, Route& route, CallerOptions opt = {});

  // One call and the reset it leads to.
  CallReport call();
  // Calls until the boot ends; the report holds every call made here.
  BootReport boot();

  // The board restarts on a warm platform reset (a reboot, the reset
  // button): its registers keep their contents, and the next call is the
  // first of a new boot on the scenario's block.
  void restart();
  // Power comes back after it was lost: the platform starts from its
  // power-on register values, and the next call is the first of a new boot
  // on the scenario's block.
  void power_on();
  void set_hook(CallHook* hook) { hook_ = hook; }

  Machine& machine() { return machine_; }
  ChipModels* models() { return models_; }
  const ChipModels* models() const { return models_; }
  const std::vector<uint8_t>& block() const { return block_; }
  uint32_t block_address() const { return address_; }
  unsigned calls_made() const { return calls_; }

 private:
  CallReport run_call(bool may_reset);
  void clear_output();

  Machine machine_;
  ChipModels* models_;
  Route& route_;
  CallerOptions opt_;
  regmap::Buses buses_;
  uint32_t address_;
  std::vector<uint8_t> initial_block_, block_;
  unsigned calls_ = 0;
  CallHook* hook_ = nullptr;
};

}  // namespace sim
