/*
 * Lists the single faults a scenario's boot can suffer, boots with one of them, and classes how
 * that boot ended. The FaultCampaign constructor boots once with a trace, restarts and boots again
 * to record the clean end and configuration, then derives the injections from that trace. run()
 * plays one injection on a fresh Caller, holds the calls to the contract, and does a restart and a
 * clean boot whose configuration has to match the recorded one. If it does not, a second, traced
 * boot with the same fault is laid beside the reference to find the cause. The remaining functions
 * turn injections into text and back, pick samples and shards, and add results into tallies and a
 * table.
 */
#include "sim/report/faults.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "sim/base/hex.h"
#include "sim/models/chips.h"
#include "sim/names/annotate.h"
#include "sim/names/regmap.h"
#include "sim/report/contract.h"

namespace sim {

namespace {

// These tables are indexed by the numeric value of their enum, so the entries have to stay in the
// order of the enumerators. The parse functions compare against the same strings, so a changed
// spelling also changes which ids and names are accepted.
constexpr const char* kKindNames[] = {"read-ones", "read-flip", "write-lost", "reset-lost", "power-loss", "link-drop"};
constexpr const char* kOutcomeNames[] = {"complete", "fatal", "boot loop", "stopped", "contract break", "hang"};
constexpr const char* kCauseNames[] = {"written back", "write lost", "other path", "kept over power loss"};

// Tells the trace entries that record how a call stopped from those that are accesses. The
// constructor offers no fault at such an entry.
bool is_end(const Event& e) { return e.kind == Event::kRet || e.kind == Event::kHlt || e.kind == Event::kSpin; }

// The resets a reset-lost fault can take away. A call with another value of reset gets no such
// injection.
bool has_reset(const CallReport& c) {
  return c.reset == ResetDone::kSettings || c.reset == ResetDone::kRate || c.reset == ResetDone::kModule;
}

// Empty fields are kept: "a::b" gives three parts and an empty text gives one empty part, so a
// caller can check the exact number of fields. The parts are views into s and are valid no longer
// than its characters.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (size_t at = 0;;) {
    const size_t next = s.find(sep, at);
    out.push_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

template <class T>
bool number(std::string_view s, T& v) {
  // The whole text has to be the number: "12x" leaves end short of the last character and an
  // overflow sets ec, so both fail. On "12x" v has already become 12, so callers should not use v
  // after false.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Compares s with the key of each possible end, so it accepts exactly the spelling end_key writes
// and no index out of range. e is left alone on false.
bool parse_end_key(std::string_view s, EndRef& e) {
  for (unsigned a = 0; a < kAgents; ++a)
    for (unsigned l = 0; l < kLinksPerAgent; ++l)
      if (s == end_key(EndRef{uint8_t(a), uint8_t(l)})) {
        e = EndRef{uint8_t(a), uint8_t(l)};
        return true;
      }
  return false;
}

// Arms the one fault at its call and keeps each call's starting block for
// the contract check.
class Injector final : public CallHook {
 public:
  explicit Injector(const Injection& inj) : inj_(inj) {}

  // The block is stored ahead of the early return, so befores gets one entry per call and run_boot
  // can index it by the call's position, even across the second boot after a power loss.
  void before_call(unsigned number, Caller& caller) override {
    befores.push_back(caller.block());
    Machine& m = caller.machine();
    // A fault armed for an earlier call whose access was not reached must not fire in this one.
    m.disarm();
    // done_ limits the fault to one arming: the boot after a power loss runs under the same hook
    // and may bring a call of the same number again.
    if (done_ || number != inj_.call) return;
    done_ = true;
    ChipModels& chips = *caller.models();
    switch (inj_.kind) {
      case FaultKind::kReadAllOnes:
        m.inject({InjectedFault::kReadAllOnes, inj_.access, 0});
        break;
      case FaultKind::kReadBitFlip:
        m.inject({InjectedFault::kReadBitFlip, inj_.access, inj_.bit});
        break;
      case FaultKind::kWriteLost:
        m.inject({InjectedFault::kWriteLost, inj_.access, 0});
        break;
      case FaultKind::kPowerLoss:
        m.inject({InjectedFault::kPowerLoss, inj_.access, 0});
        break;
      case FaultKind::kResetLost:
        chips.drop_next_reset();
        break;
      case FaultKind::kLinkDrop:
        chips.drop_training(m, inj_.link);
        break;
    }
  }

  std::vector<std::vector<uint8_t>> befores;  // per call of the boots, in order

 private:
  // Held by reference, so the injection has to outlive the hook.
  const Injection& inj_;
  bool done_ = false;
};

// A call as the path of a boot sees it: how it stopped, its exit and the
// reset that followed.
bool same_step(const CallReport& a, const CallReport& b) {
  // Accesses are not compared. Two calls can be the same step with different traces, a case
  // explain() handles last.
  return a.result.stop == b.result.stop && a.exit_code == b.exit_code && a.reset == b.reset;
}

// Wording for one call in a divergence text. An exit code of 0 counts as no code and gives a plain
// "returned"; a reset that followed is appended after a comma.
std::string step_text(const CallReport& c) {
  std::string s;
  switch (c.result.stop) {
    case Stop::kRet: {
      s = c.exit_code ? "returned at " + hex(c.exit_code, 2) : "returned";
      break;
    }
    case Stop::kSpin:
      s = "stopped in the fatal halt";
      break;
    case Stop::kHlt:
      s = "halted";
      break;
    default:
      s = "did not end";
      break;
  }
  if (c.reset != ResetDone::kNone) s += std::string(", ") + reset_done_name(c.reset);
  return s;
}

}  // namespace

// kFailed leaves the switch and becomes a contract break. The constructor and run_boot then turn
// that into a hang when the last call stopped at a halt.
FaultOutcome fault_outcome_of(BootEnd e) {
  switch (e) {
    case BootEnd::kComplete:
      return FaultOutcome::kComplete;
    case BootEnd::kFatalHalt:
      return FaultOutcome::kFatal;
    case BootEnd::kBootLoop:
      return FaultOutcome::kBootLoop;
    case BootEnd::kStopped:
      return FaultOutcome::kStopped;
    case BootEnd::kFailed:
      break;
  }
  return FaultOutcome::kContractBreak;
}

const char* divergence_cause_name(DivergenceCause c) { return kCauseNames[unsigned(c)]; }

// The match is exact, case included, and c keeps its value when no name fits.
bool parse_divergence_cause(std::string_view name, DivergenceCause& c) {
  for (DivergenceCause each : kDivergenceCauses)
    if (name == divergence_cause_name(each)) {
      c = each;
      return true;
    }
  return false;
}

const char* fault_kind_name(FaultKind k) { return kKindNames[unsigned(k)]; }

bool parse_fault_kind(std::string_view name, FaultKind& k) {
  for (FaultKind each : kFaultKinds)
    if (name == fault_kind_name(each)) {
      k = each;
      return true;
    }
  return false;
}

const char* fault_outcome_name(FaultOutcome o) { return kOutcomeNames[unsigned(o)]; }

bool parse_fault_outcome(std::string_view name, FaultOutcome& o) {
  for (FaultOutcome each : kFaultOutcomes)
    if (name == fault_outcome_name(each)) {
      o = each;
      return true;
    }
  return false;
}

// The short form parse_injection reads back: "reset-lost:3" has the call alone, "write-lost:2:17"
// adds the access, and "read-flip:1:5:12" also the bit. For a link drop the third field is the key
// of the link's end.
std::string Injection::id() const {
  std::string s = std::string(fault_kind_name(kind)) + ":" + std::to_string(call);
  if (kind == FaultKind::kLinkDrop) return s + ":" + end_key(link);
  if (kind == FaultKind::kResetLost) return s;
  s += ":" + std::to_string(access);
  if (kind == FaultKind::kReadBitFlip) s += ":" + std::to_string(bit);
  return s;
}

// Each kind demands its exact number of fields, so "reset-lost:3:1" fails, as does
// "read-flip:1:5:32" for its bit. Fields go into a local r, so inj is untouched on false. Whether
// the boot has such a call or access is not checked here.
bool parse_injection(std::string_view text, Injection& inj) {
  const std::vector<std::string_view> parts = split(text, ':');
  Injection r;
  if (parts.size() < 2 || !parse_fault_kind(parts[0], r.kind) || !number(parts[1], r.call) || r.call == 0) return false;
  switch (r.kind) {
    case FaultKind::kResetLost:
      if (parts.size() != 2) return false;
      break;
    case FaultKind::kLinkDrop:
      if (parts.size() != 3 || !parse_end_key(parts[2], r.link)) return false;
      break;
    case FaultKind::kReadBitFlip:
      if (parts.size() != 4 || !number(parts[2], r.access) || !number(parts[3], r.bit) || r.bit > 31) return false;
      break;
    default:
      if (parts.size() != 3 || !number(parts[2], r.access)) return false;
      break;
  }
  // Accesses count from 1, and explain() indexes a trace with access - 1, which would wrap for 0.
  if (r.kind != FaultKind::kResetLost && r.kind != FaultKind::kLinkDrop && r.access == 0) return false;
  inj = r;
  return true;
}

// The text in parentheses is event, which the constructor takes from the reference trace.
// parse_injection does not set it, so a parsed injection has no such text.
std::string Injection::describe() const {
  std::string call_s = "call " + std::to_string(call);
  switch (kind) {
    case FaultKind::kReadAllOnes:
      return call_s + ", access " + std::to_string(access) + " (" + event + ") read all ones";
    case FaultKind::kReadBitFlip:
      return call_s + ", access " + std::to_string(access) + " (" + event + ") read with bit " + std::to_string(bit) +
             " flipped";
    case FaultKind::kWriteLost:
      return call_s + ", access " + std::to_string(access) + " (" + event + ") lost";
    case FaultKind::kPowerLoss:
      return call_s + ": power lost before access " + std::to_string(access) + " (" + event + ")";
    case FaultKind::kResetLost:
      return "the platform reset of " + call_s + " did not happen";
    case FaultKind::kLinkDrop:
      return "the link at " + end_key(link) + " dropped training before " + call_s;
  }
  return call_s;
}

// Throws InputError for a scenario without a platform, which the Injector relies on when it
// dereferences the chip models. The boots come in a fixed order: the traced reference first, then
// a restart and an untraced boot for the clean state.
FaultCampaign::FaultCampaign(const Scenario& s, Route& route, unsigned max_calls)
    : scenario_(s), route_(route), max_calls_(max_calls) {
  if (!s.platform)
    throw InputError(s.source + ": faults are injected into a boot on the chip models; the scenario has no [platform]");
  // The last flag turns tracing on. Without the trace there would be no accesses to offer as
  // injections and nothing for explain() to compare with.
  Caller ref(s, route_, {max_calls_, false, true});
  ref.machine().set_access_limit(kCallAccessBudget);
  reference_ = ref.boot();
  reference_outcome_ = fault_outcome_of(reference_.end);
  // A failed boot whose last call halted has nothing to wake it, so the reference is classed as a
  // hang, by the same test as in run_boot. run() compares the two outcomes, so both tests have to
  // agree.
  if (reference_.end == BootEnd::kFailed && !reference_.calls.empty() &&
      reference_.calls.back().result.stop == Stop::kHlt)
    reference_outcome_ = FaultOutcome::kHang;
  buses_ = buses_of(s);
  // The baseline is taken after a restart and a second boot because run_boot measures at that same
  // point. Taking it after the first boot would compare different histories.
  ref.restart();
  ref.machine().set_tracing(false);
  clean_end_ = ref.boot().end;
  clean_config_ = configuration(ref);

  std::vector<EndRef> links;  // each wired link once, by its lower end
  for (unsigned a = 0; a < kAgents; ++a)
    for (unsigned l = 0; l < kLinksPerAgent; ++l) {
      const EndRef e{uint8_t(a), uint8_t(l)};
      const LinkDesc& d = s.platform->link(e);
      // A link is seen from both of its ends and kept at the smaller one. With agent 0 link 1
      // wired to agent 1 link 0, the pass for agent 0 keeps it and the pass for agent 1 drops it.
      // Two ends on one agent are ordered by link number.
      if (d.wired && (d.far.agent > a || (d.far.agent == a && d.far.link > l))) links.push_back(e);
    }
  // The list is ordered by kind, then call, then access. select_injections keeps this order within
  // a kind, so an even sample spreads over the whole boot.
  for (FaultKind kind : kFaultKinds) {
    for (const CallReport& c : reference_.calls) {
      if (kind == FaultKind::kResetLost) {
        if (has_reset(c)) space_.push_back(Injection{kind, c.number, 0, 0, {}, reset_done_name(c.reset)});
        continue;
      }
      if (kind == FaultKind::kLinkDrop) {
        // Starts at the second call: three calls and two wired links give four injections, both
        // links before call 2 and both before call 3.
        if (c.number > 1)
          for (EndRef e : links) space_.push_back(Injection{kind, c.number, 0, 0, e, {}});
        continue;
      }
      const std::vector<Event>& t = c.result.trace;
      for (size_t i = 0; i < t.size(); ++i) {
        const Event& e = t[i];
        if (is_end(e)) continue;
        // Power can be lost at any access, a lost write needs a configuration write, and the two
        // read faults need a configuration read.
        const bool fits = kind == FaultKind::kPowerLoss ||
                          (kind == FaultKind::kWriteLost ? e.kind == Event::kCfgWrite : e.kind == Event::kCfgRead);
        if (!fits) continue;
        // The flipped bit walks through the value's bits from read to read.
        const uint8_t bit = kind == FaultKind::kReadBitFlip ? uint8_t(i % e.width) : 0;
        // The access number is the 1-based position in the trace, counting entries that were
        // skipped. The entry at i = 40 is access 41; as a 32-bit read it has bit 8 flipped, as an
        // 8-bit read bit 0.
        space_.push_back(Injection{kind, c.number, i + 1, bit, {}, format_event(e)});
      }
    }
  }
}

// Every dword of every function, as software reads it, as (register, value)
// pairs. The fatal history register is left out: it keeps the codes of
// earlier boots by design.
std::vector<uint32_t> FaultCampaign::configuration(Caller& c) const {
  constexpr Bdf kScratchFunction = make_bdf(0, 20, 1);
  constexpr unsigned kFatalHistory = 0xA0;
  std::vector<uint32_t> out;
  Machine& m = c.machine();
  for (Bdf bdf : m.regs().functions())
    for (unsigned off = 0; off < RegisterFile::kFunctionSize; off += 4) {
      if (bdf == kScratchFunction && off == kFatalHistory) continue;
      // The key puts the function above a 12-bit offset: function value 0xA1 at offset 0x44 gives
      // 0xA1044. register_named and explain() take keys apart or build them in the same layout.
      out.push_back(uint32_t(bdf) << 12 | off);
      out.push_back(m.peek_config(bdf, off, 4));
    }
  return out;
}

// Marks a boot that failed just as the reference does, so the fault is not blamed for it. Complete
// boots are not marked, and a fatal end also needs the same major and minor code: another code
// counts as the fault's own effect.
InjectionResult FaultCampaign::run(const Injection& inj) {
  InjectionResult res = run_boot(inj);
  res.as_reference = res.outcome != FaultOutcome::kComplete && res.outcome == reference_outcome_ &&
                     (res.outcome != FaultOutcome::kFatal ||
                      (res.fatal_major == reference_.fatal_major && res.fatal_minor == reference_.fatal_minor));
  return res;
}

// Contract and budget are checked call by call first, then the end of the boot, and last the state
// left behind. The first finding decides the outcome and ends the method.
InjectionResult FaultCampaign::run_boot(const Injection& inj) {
  InjectionResult res;
  res.injection = inj;
  // A new Caller per injection keeps the state one fault leaves from reaching the next.
  Caller caller(scenario_, route_, {max_calls_, false, false});
  caller.machine().set_access_limit(kCallAccessBudget);
  Injector hook(inj);
  caller.set_hook(&hook);
  BootReport boot = caller.boot();
  std::vector<CallReport> calls = std::move(boot.calls);
  // Equal to the size when no call was cut, so that no index in the loop below is at or past it.
  size_t cut = calls.size();  // the call power loss ended, if any
  // The power loss ended the last call made, so that one is the cut. The boot after power returns
  // replaces boot and decides the outcome. If the access was not reached, nothing fired and the
  // first boot is judged like any other.
  if (inj.kind == FaultKind::kPowerLoss && caller.machine().fault_fired()) {
    cut = calls.size() - 1;
    caller.machine().disarm();
    caller.power_on();
    boot = caller.boot();
    for (CallReport& c : boot.calls) calls.push_back(std::move(c));
  }
  // A fault whose access was not reached may still be armed. The hook that disarms before each
  // call is removed below, so it would otherwise reach into the clean boot.
  caller.machine().disarm();

  for (size_t k = 0; k < calls.size(); ++k) {
    // The interrupted call had no chance to finish, so it is not held to the contract.
    if (k == cut) continue;
    const CallResult& r = calls[k].result;
    // Numbers restart after the loss. If call 2 was cut, cut is 1 and the entry at k = 2 is 2 + 1
    // - 2 = 1, "call 1 after power came back".
    const std::string which =
        "call " + std::to_string(k + 1 - (k > cut ? cut + 1 : 0)) + (k > cut ? " after power came back" : "") + ": ";
    // Tested ahead of the contract, so a call that ran out of its budget is a hang and not a
    // contract break.
    if (r.stop == Stop::kLimit || r.accesses > kCallAccessBudget) {
      res.outcome = FaultOutcome::kHang;
      res.detail = which + (r.fault.empty() ? "more than the access budget" : r.fault);
      return res;
    }
    const std::vector<std::string> v = contract_violations(caller.block_address(), hook.befores[k], r);
    if (!v.empty()) {
      res.outcome = FaultOutcome::kContractBreak;
      res.detail = which + v.front();
      return res;
    }
  }
  res.outcome = fault_outcome_of(boot.end);
  // A halt no reset follows (its reset write was lost) stops the board for good.
  if (boot.end == BootEnd::kFailed && !calls.empty() && calls.back().result.stop == Stop::kHlt)
    res.outcome = FaultOutcome::kHang;
  if (res.outcome == FaultOutcome::kFatal) res.fatal_major = boot.fatal_major, res.fatal_minor = boot.fatal_minor;
  // These ends return without the divergence check. Complete, fatal and boot-loop ends go on to
  // it.
  if (res.outcome == FaultOutcome::kContractBreak || res.outcome == FaultOutcome::kHang ||
      res.outcome == FaultOutcome::kStopped) {
    res.detail = boot.why;
    return res;
  }

  // Hook off, restart, boot, then read: the same steps that produced clean_config_, so a
  // difference stems from the faulted boot.
  caller.set_hook(nullptr);
  caller.restart();
  const BootReport clean = caller.boot();
  const std::vector<uint32_t> config = configuration(caller);
  if (clean.end == clean_end_ && config == clean_config_) return res;
  res.diverged = true;
  std::string what;
  if (clean.end != clean_end_) {
    what = std::string("the clean boot after it ended in ") + boot_end_name(clean.end) + " (" + clean.why +
           "), after a boot without the fault in " + boot_end_name(clean_end_);
  } else {
    // Steps over register and value pairs up to the first that differs. If it has the same key in
    // both lists, a value changed; otherwise, or if one list ran out, the sets of functions
    // differ.
    size_t i = 0;
    while (i + 1 < config.size() && i + 1 < clean_config_.size() && config[i] == clean_config_[i] &&
           config[i + 1] == clean_config_[i + 1])
      i += 2;
    if (i + 1 < config.size() && i + 1 < clean_config_.size() && config[i] == clean_config_[i])
      what = "after it, a restart and a clean boot " + register_named(config[i]) + " holds " + hex(config[i + 1], 8) +
             "; after a boot without the fault, a restart and a clean boot " + hex(clean_config_[i + 1], 8);
    else
      what = "after it, a restart and a clean boot the platform has other functions than without the fault";
  }
  // Fills in the cause and the first half of the text, which the next statement wraps, so it has
  // to run before it.
  explain(inj, config, res);
  res.divergence = std::string(divergence_cause_name(res.cause)) + ": " + res.divergence + "; " + what;
  return res;
}

std::string FaultCampaign::register_named(uint32_t key) const {
  const Bdf bdf = Bdf(key >> 12);
  const unsigned off = key & 0xFFF;
  const regmap::Place p = regmap::locate(buses_, bdf, off);
  return register_key(bdf, off) + " (" + regmap::owner_name(p, bdf) + ": " + regmap::register_name(p, off) + ")";
}

// The boot with the fault once more, traced, beside the boot without it.
void FaultCampaign::explain(const Injection& inj, const std::vector<uint32_t>& config, InjectionResult& res) {
  // run_boot kept no trace, so the fault is played again from the start; the answer holds as far
  // as a boot repeats itself. The causes below are tried from the most specific to the most
  // general, and the first that fits returns.
  Caller caller(scenario_, route_, {max_calls_, false, true});
  caller.machine().set_access_limit(kCallAccessBudget);
  Injector hook(inj);
  caller.set_hook(&hook);
  std::vector<CallReport> calls = caller.boot().calls;
  const bool lost_power = inj.kind == FaultKind::kPowerLoss && caller.machine().fault_fired();
  if (lost_power) {
    caller.machine().disarm();
    caller.power_on();
    calls = caller.boot().calls;  // the boot that counts starts when power comes back
  }
  const std::vector<CallReport>& ref = reference_.calls;

  // The differing registers, as keys.
  std::vector<uint32_t> changed;
  // Both lists are walked in step, so registers are compared where the keys line up. Where the
  // functions differ, the list can be incomplete or empty.
  for (size_t i = 0; i + 1 < config.size() && i + 1 < clean_config_.size(); i += 2)
    if (config[i] == clean_config_[i] && config[i + 1] != clean_config_[i + 1]) changed.push_back(config[i]);
  // Rounds the offset down to its dword, as the keys are: a byte write at 0x46 counts for the
  // register at 0x44.
  auto is_changed = [&](const Event& e) {
    return std::find(changed.begin(), changed.end(), uint32_t(e.bdf) << 12 | (e.off & 0xFFC)) != changed.end();
  };

  // A faulted read carried into a register: the first write after it that
  // differs from the boot without the fault at the same place, before the
  // two boots part ways, to a register that is left changed.
  if ((inj.kind == FaultKind::kReadAllOnes || inj.kind == FaultKind::kReadBitFlip) && inj.call <= calls.size() &&
      inj.call <= ref.size()) {
    const std::vector<Event>& t = calls[inj.call - 1].result.trace;
    const std::vector<Event>& r = ref[inj.call - 1].result.trace;
    // access is 1-based and j 0-based, so j starts at the entry right after the faulted read:
    // access 5 is t[4], and the search begins at t[5].
    for (size_t j = inj.access; j < t.size() && j < r.size(); ++j) {
      const Event &a = t[j], &b = r[j];
      // Past this point the entries no longer correspond, so a differing value would prove nothing
      // about the faulted read.
      if (a.kind != b.kind || a.bdf != b.bdf || a.off != b.off || a.width != b.width) break;
      if (a.kind != Event::kCfgWrite || a.value == b.value || !is_changed(a)) continue;
      const uint32_t key = uint32_t(a.bdf) << 12 | (a.off & 0xFFC);
      res.cause = DivergenceCause::kWrittenBack;
      res.divergence = "call " + std::to_string(inj.call) + ", access " + std::to_string(j + 1) + " (" +
                       format_event(a) + ") wrote the faulted read into " + register_named(key) + ", " +
                       hex(uint32_t(b.value), 8) + " without the fault: bits " + hex(uint32_t(a.value ^ b.value), 8) +
                       " differ";
      return;
    }
  }
  // A lost write whose register keeps the lack: nothing later wrote it good.
  if (inj.kind == FaultKind::kWriteLost && inj.call <= calls.size() &&
      inj.access <= calls[inj.call - 1].result.trace.size()) {
    // The trace entry of the lost write itself. If its register is not among the changed ones, a
    // later write restored it and the cause lies elsewhere.
    const Event& w = calls[inj.call - 1].result.trace[inj.access - 1];
    if (w.kind == Event::kCfgWrite && is_changed(w)) {
      res.cause = DivergenceCause::kWriteLost;
      res.divergence = "the write never reached " + register_named(uint32_t(w.bdf) << 12 | (w.off & 0xFFC)) +
                       ", and no later write of the boot or of the clean boot made it good";
      return;
    }
  }
  // Another path: the first call that ended otherwise, or another count of calls.
  for (size_t k = 0; k < calls.size() || k < ref.size(); ++k) {
    if (k < calls.size() && k < ref.size() && same_step(calls[k], ref[k])) continue;
    res.cause = DivergenceCause::kOtherPath;
    const std::string n = "call " + std::to_string(k + 1);
    // The loop runs while k is inside at least one list, so a list that has ended leaves the other
    // one valid to index.
    if (k >= ref.size())
      res.divergence = "the boot with the fault made " + std::to_string(calls.size()) + " calls, " +
                       std::to_string(ref.size()) + " without it; " + n + " " + step_text(calls[k]);
    else if (k >= calls.size())
      res.divergence = "the boot with the fault ended after " + std::to_string(calls.size()) + " calls, without it " +
                       n + " " + step_text(ref[k]);
    else
      res.divergence = n + " " + step_text(calls[k]) + "; without the fault it " + step_text(ref[k]);
    return;
  }
  // Reached when each call ended as in the reference, so the difference was not caused by another
  // path. changed can be empty here, for instance when the clean boots ended differently.
  if (lost_power) {
    res.cause = DivergenceCause::kPowerLossState;
    res.divergence = "the boot after power came back took the path of a boot without the fault, yet " +
                     (changed.empty() ? std::string("the platform differs") : register_named(changed.front())) +
                     " kept another value";
    return;
  }
  // The same calls with the same ends: the fault sent a call another way.
  res.cause = DivergenceCause::kOtherPath;
  for (size_t k = 0; k < calls.size() && k < ref.size(); ++k) {
    const std::vector<Event>&t = calls[k].result.trace, &r = ref[k].result.trace;
    size_t j = 0;
    while (j < t.size() && j < r.size() && t[j] == r[j]) ++j;
    // Equal traces say nothing, so the search moves to the next call. If one trace is a prefix of
    // the other, the text names "its end" for the shorter.
    if (j == t.size() && j == r.size()) continue;
    res.divergence = "the calls ended as without the fault, but call " + std::to_string(k + 1) +
                     " went another way at access " + std::to_string(j + 1) + ": " +
                     (j < t.size() ? format_event(t[j]) : std::string("its end")) + ", without the fault " +
                     (j < r.size() ? format_event(r[j]) : std::string("its end"));
    return;
  }
  res.divergence = "the boot made the accesses of a boot without the fault";
}

// Kinds come out in the order of kFaultKinds whatever the order of kinds, and sample applies to
// each kind separately. The shard is cut last, from the joined list, so all shards have to be
// given the same kinds and sample. shard_index counts from 0 here.
std::vector<Injection> select_injections(const std::vector<Injection>& space, const std::vector<FaultKind>& kinds,
                                         uint64_t sample, unsigned shard_index, unsigned shard_count) {
  std::vector<Injection> chosen;
  for (FaultKind kind : kFaultKinds) {
    if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
    std::vector<const Injection*> of_kind;
    for (const Injection& inj : space)
      if (inj.kind == kind) of_kind.push_back(&inj);
    const uint64_t n = of_kind.size();
    if (sample == 0 || n <= sample) {
      for (const Injection* inj : of_kind) chosen.push_back(*inj);
    } else {
      // Spreads the sample evenly: 4 of 10 takes positions 0, 2, 5 and 7. As n exceeds sample, no
      // position comes up twice.
      for (uint64_t j = 0; j < sample; ++j) chosen.push_back(*of_kind[j * n / sample]);
    }
  }
  std::vector<Injection> shard;
  // With 3 shards, index 0 takes positions 0, 3, 6 and so on. A count of 0 or 1 takes everything
  // and avoids a modulo by zero.
  for (size_t i = 0; i < chosen.size(); ++i)
    if (shard_count <= 1 || i % shard_count == shard_index) shard.push_back(chosen[i]);
  return shard;
}

uint64_t FaultTally::total() const {
  uint64_t n = 0;
  for (const auto& [kind, row] : counts)
    for (const auto& [outcome, count] : row) n += count;
  return n;
}

// Counts by outcome alone, so failures that match the reference are included.
uint64_t FaultTally::failures() const {
  uint64_t n = 0;
  for (const auto& [kind, row] : counts)
    for (const auto& [outcome, count] : row) n += is_failure(outcome) ? count : 0;
  return n;
}

// as_reference and diverged mark boots already in counts, so they must not be added to a total.
// The causes of a kind sum to its diverged figure. Fatal codes are keyed major first: 0x12 and
// 0x34 give 0x1234.
void FaultTally::add(const InjectionResult& r) {
  ++counts[r.injection.kind][r.outcome];
  if (r.as_reference) ++as_reference[r.injection.kind];
  if (r.diverged) ++diverged[r.injection.kind], ++causes[r.injection.kind][r.cause];
  if (r.outcome == FaultOutcome::kFatal) ++fatal_codes[uint16_t(r.fatal_major << 8 | r.fatal_minor)];
}

std::string format_fault_table(const FaultTally& t, FaultOutcome reference) {
  return format_fault_table(std::vector<TallyOf>{{&t, reference}});
}

namespace {

// Looks up without inserting, which operator[] would do, so the tallies can stay const.
template <class M, class K>
uint64_t count_at(const M& m, K key) {
  const auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

// One kind's row over the campaigns, each boot that ended as its
// campaign's reference (when that did not complete) moved into its own
// column; false when no campaign ran the kind.
bool kind_row(const std::vector<TallyOf>& parts, FaultKind k, std::vector<uint64_t>& n) {
  // n is added to, so it has to come in zeroed, with a slot for each column after the label. The
  // order of the slots is that of the heading in format_fault_table, and the two have to change
  // together.
  bool ran = false;
  for (const TallyOf& part : parts) {
    const FaultTally& t = *part.tally;
    const auto it = t.counts.find(k);
    if (it == t.counts.end()) continue;
    ran = true;
    size_t col = 0;
    uint64_t total = 0;
    const uint64_t own = count_at(t.as_reference, k);
    for (FaultOutcome o : kFaultOutcomes) {
      const uint64_t c = count_at(it->second, o);
      // With a fatal reference, 7 fatal boots of which 5 ended like it show as 2 under fatal and 5
      // under "as clean boot", and the total stays 7. The min keeps the unsigned subtraction from
      // wrapping.
      n[col++] += o == part.reference && part.reference != FaultOutcome::kComplete ? c - std::min(c, own) : c;
      total += c;
    }
    n[col++] += own;
    n[col++] += total;
    n[col++] += count_at(t.diverged, k);
    const auto causes = t.causes.find(k);
    for (DivergenceCause c : kDivergenceCauses) n[col++] += causes == t.causes.end() ? 0 : count_at(causes->second, c);
  }
  return ran;
}

}  // namespace

std::string format_fault_table(const std::vector<TallyOf>& parts) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> head{"fault"};
  for (FaultOutcome o : kFaultOutcomes) head.push_back(fault_outcome_name(o));
  head.push_back("as clean boot");
  head.push_back("total");
  head.push_back("diverged");
  for (DivergenceCause c : kDivergenceCauses) head.push_back(divergence_cause_name(c));
  rows.push_back(head);
  // Slot 0 stands for the label column and stays unused, hence the i + 1 when a row, which has no
  // label slot, is added in.
  std::vector<uint64_t> sums(head.size(), 0);
  for (FaultKind k : kFaultKinds) {
    std::vector<uint64_t> n(head.size() - 1, 0);
    // A kind no campaign ran gets no row, which sets it apart from one that ran with zeros in some
    // columns.
    if (!kind_row(parts, k, n)) continue;
    std::vector<std::string> row{fault_kind_name(k)};
    for (size_t i = 0; i < n.size(); ++i) {
      row.push_back(std::to_string(n[i]));
      sums[i + 1] += n[i];
    }
    rows.push_back(row);
  }
  std::vector<std::string> last{"total"};
  for (size_t i = 1; i < sums.size(); ++i) last.push_back(std::to_string(sums[i]));
  rows.push_back(last);

  // Widths need all rows, the totals included, so the text is built afterwards. They also
  // guarantee that the padding below does not go negative.
  std::vector<size_t> width(head.size(), 0);
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      const std::string pad(width[i] - row[i].size(), ' ');
      // Labels are aligned left, figures right with two spaces between columns.
      line += i == 0 ? row[i] + pad : "  " + pad + row[i];
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace sim
