/*
 * Runs the link initialisation again and again on one machine, as calling firmware would. One step
 * makes a call through the route, copies the scratch registers and the output area into a report,
 * and then applies the reset that the report calls for. The boot loop repeats that step until it
 * recognises an ending. Machine, block and call counter live on between steps, so what one call
 * leaves behind shapes the next.
 */
#include "sim/run/caller.h"

#include <cstddef>

#include "core/codes.h"
#include "core/records.h"
#include "sim/models/chips.h"
#include "sim/models/platform.h"
#include "sim/names/annotate.h"
#include "sim/names/culprit.h"

namespace sim {

namespace {

using linkinit::HostBlock;

constexpr Bdf kScratchFunction = make_bdf(0, 20, 1);
constexpr unsigned kProgressRegister = 0x9C;
constexpr unsigned kFatalHistory = 0xA0;

// Builds the value from its lowest byte up, so off needs no alignment and the host's byte order
// plays no part: bytes 11 01 00 00 give 0x111. off + sizeof(T) must not pass the end of the block.
template <class T>
T field_at(const std::vector<uint8_t>& block, size_t off) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= T(T(block[off + i]) << (8 * i));
  return v;
}

}  // namespace

// The top byte is tested first, so a final progress code wins whatever byte 2 holds: 0xEA000000
// gives 0xEA, 0x00E80000 gives 0xE8.
uint8_t exit_code_of(uint32_t progress_register) {
  namespace pc = linkinit::progress;
  namespace ec = linkinit::exit_code;
  const uint8_t code = uint8_t(progress_register >> 24), byte2 = uint8_t(progress_register >> 16);
  if (code == pc::kComplete || code == pc::kExitResetPending || code == pc::kExitRunFlag0) return code;
  if (byte2 == ec::kRateChange || byte2 == ec::kRunFlag1) return byte2;
  return 0;
}

// machine_ must stay declared before models_, because members are initialised in declaration order
// and chip_models takes the machine. The route is held by reference and has to outlive the Caller.
// initial_block_ is the copy that restart and power_on go back to.
Caller::Caller(const Scenario& s, Route& route, CallerOptions opt)
    : machine_(make_machine(s)),
      models_(chip_models(machine_)),
      route_(route),
      opt_(opt),
      buses_(buses_of(s)),
      address_(s.address),
      initial_block_(s.block),
      block_(s.block) {
  machine_.set_tracing(opt_.trace);
}

// Clears four output fields and leaves the rest of the block for the next call. A rate-change bit
// or reset request left here would make the next call leave early.
void Caller::clear_output() {
  auto& h = *reinterpret_cast<HostBlock*>(block_.data());
  h.result_flags = 0;
  h.reset_kind = 0;
  h.rate_result = 0;
  h.rate_index = 0;
}

CallReport Caller::call() { return run_call(true); }

void Caller::restart() {
  if (models_) models_->reset(machine_);
  block_ = initial_block_;
  calls_ = 0;
}

void Caller::power_on() {
  if (models_) models_->power_on(machine_);
  block_ = initial_block_;
  calls_ = 0;
}

CallReport Caller::run_call(bool may_reset) {
  CallReport c;
  c.number = ++calls_;
  // Sampled before the call: a halt counts as the module's own reset only if this count moved
  // meanwhile.
  const unsigned module_resets = models_ ? models_->module_resets() : 0;
  // The entry values have to be taken before block_ is replaced; call_why compares them with the
  // values at the end.
  c.result_flags_on_entry = field_at<uint32_t>(block_, offsetof(HostBlock, result_flags));
  c.reset_kind_on_entry = block_[offsetof(HostBlock, reset_kind)];
  c.result = route_.call(machine_, address_, block_);
  if (c.result.block.size() == block_.size()) block_ = c.result.block;
  // Both registers are read ahead of any reset below, so the report shows what the call itself
  // left.
  c.progress_register = machine_.peek_config(kScratchFunction, kProgressRegister, 4);
  c.fatal_history = machine_.peek_config(kScratchFunction, kFatalHistory, 4);
  c.result_flags = field_at<uint32_t>(block_, offsetof(HostBlock, result_flags));
  c.reset_kind = block_[offsetof(HostBlock, reset_kind)];
  c.rate_result = block_[offsetof(HostBlock, rate_result)];
  c.rate_index = block_[offsetof(HostBlock, rate_index)];
  if (c.result.stop == Stop::kRet) c.exit_code = exit_code_of(c.progress_register);

  if (c.result.stop == Stop::kHlt && models_ && models_->module_resets() != module_resets) {
    c.reset = ResetDone::kModule;
  } else if (c.result.stop == Stop::kRet && c.reset_kind != 0 && !may_reset) {
    c.reset = ResetDone::kNotDone;
  } else if (c.result.stop == Stop::kRet && c.reset_kind != 0) {
    if (c.reset_kind == linkinit::kResetKindRate) {
      c.reset = ResetDone::kRate;
      // The field is worked out from rate_result (index 3 gives field 2) and set before the reset
      // that follows.
      c.hub_rate_field = hub_field_for_rate_index(c.rate_result);
      if (models_) models_->set_hub_rate_field(machine_, c.hub_rate_field);
    } else {
      c.reset = ResetDone::kSettings;
    }
    if (models_) models_->reset(machine_);
    c.registers_unchanged = !models_;
  }
  // A reset that was not performed keeps its request in the output area; a module reset clears it
  // like the others.
  if (c.reset != ResetDone::kNone && c.reset != ResetDone::kNotDone && !opt_.keep_output) clear_output();
  if (c.result.stop == Stop::kSpin || c.reset == ResetDone::kModule) c.culprit = call_culprit(buses_, c.ending());
  return c;
}

BootReport Caller::boot() {
  BootReport rep;
  for (unsigned n = 1;; ++n) {
    if (hook_) hook_->before_call(calls_ + 1, *this);
    // The last allowed call may not reset: with max_calls 3, calls 1 and 2 may. n counts the calls
    // of this boot, while calls_ also counts earlier call() runs.
    rep.calls.push_back(run_call(n < opt_.max_calls));
    const CallReport& c = rep.calls.back();
    // True for kNotDone as well, so a last call that still wants a reset falls through to the boot
    // loop ending below.
    const bool more = c.reset != ResetDone::kNone;
    if (c.result.stop == Stop::kSpin) {
      rep.end = BootEnd::kFatalHalt;
      rep.fatal_major = uint8_t(c.fatal_history >> 24);
      rep.fatal_minor = uint8_t(c.fatal_history >> 16);
      rep.why = "call " + std::to_string(c.number) + " stopped in the fatal halt";
      return rep;
    }
    if (c.result.stop == Stop::kFault || c.result.stop == Stop::kLimit) {
      rep.end = BootEnd::kFailed;
      rep.why = "call " + std::to_string(c.number) + " did not end: " + c.result.fault;
      return rep;
    }
    if (c.result.stop == Stop::kHlt && !more) {
      rep.end = BootEnd::kFailed;
      rep.why = "call " + std::to_string(c.number) + " halted the processor without resetting the platform";
      return rep;
    }
    if (!more) {
      rep.end = c.exit_code == linkinit::progress::kComplete ? BootEnd::kComplete : BootEnd::kStopped;
      rep.why = rep.end == BootEnd::kComplete
                    ? "call " + std::to_string(c.number) + " completed and asked for no reset"
                    : "call " + std::to_string(c.number) + " returned early and asked for no reset";
      return rep;
    }
    if (n >= opt_.max_calls) {
      rep.end = BootEnd::kBootLoop;
      if (rep.calls.back().culprit.empty()) rep.calls.back().culprit = call_culprit(buses_, rep.calls.back().ending());
      rep.culprit = rep.calls.back().culprit;
      rep.why = "no complete call in " + std::to_string(n) + (n == 1 ? " call" : " calls");
      return rep;
    }
  }
}

}  // namespace sim
