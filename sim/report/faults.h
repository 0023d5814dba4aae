// Faults survived: one fault at a time injected into a boot on the chip
// models, and what the boot made of it.
//
// The faults are those a board shows in the field: a read answered all ones
// (the device dropped off the bus), a read with one bit flipped, a write the
// device lost, a platform reset that does not happen, power lost in the
// middle of a call (the boot starts again from power-on with the registers
// as they were), and a link that drops training between calls. Each is
// transient: once it has happened, a clean boot from power-on must reach the
// same configuration space as a boot that never saw it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/native.h"
#include "sim/input/scenario.h"
#include "sim/models/description.h"
#include "sim/names/regmap.h"
#include "sim/run/caller.h"

namespace sim {

enum class FaultKind : uint8_t { kReadAllOnes, kReadBitFlip, kWriteLost, kResetLost, kPowerLoss, kLinkDrop };
constexpr FaultKind kFaultKinds[] = {FaultKind::kReadAllOnes, FaultKind::kReadBitFlip, FaultKind::kWriteLost,
                                     FaultKind::kResetLost,   FaultKind::kPowerLoss,   FaultKind::kLinkDrop};
// "read-ones", "read-flip", "write-lost", "reset-lost", "power-loss", "link-drop".
const char* fault_kind_name(FaultKind k);
bool parse_fault_kind(std::string_view name, FaultKind& k);

// How a boot ends with the fault in it: the ends a boot may have, or a call
// that breaks what the module promises.
enum class FaultOutcome : uint8_t {
  kComplete,       // a call completed and asked for no reset
  kFatal,          // the fatal halt with a code
  kBootLoop,       // no complete call within the call limit, as the caller detects
  kStopped,        // a call returned early and asked for no reset: the caller cannot go on
  kContractBreak,  // a call broke the memory contract (a stray access, a wild write, a halt without its reset)
  kHang,           // a call ran past its access budget, or the processor halted and no reset came
};
constexpr FaultOutcome kFaultOutcomes[] = {FaultOutcome::kComplete,      FaultOutcome::kFatal,
                                           FaultOutcome::kBootLoop,      FaultOutcome::kStopped,
                                           FaultOutcome::kContractBreak, FaultOutcome::kHang};
// "complete", "fatal", "boot loop", "stopped", "contract break", "hang".
const char* fault_outcome_name(FaultOutcome o);
bool parse_fault_outcome(std::string_view name, FaultOutcome& o);
// The outcomes a campaign reports as failures, each with a reproducer.
constexpr bool is_failure(FaultOutcome o) { return o == FaultOutcome::kContractBreak || o == FaultOutcome::kHang; }

// Why the platform is left changed after a boot with a fault and a clean
// boot: the module carried a faulted read into a register with a later
// write (it reads nothing back); a lost write left its register without
// the value and nothing wrote it again; the boot took another path than
// the boot without the fault (other calls, another ending, another way
// through a call); or something kept a value over a power loss.
enum class DivergenceCause : uint8_t { kWrittenBack, kWriteLost, kOtherPath, kPowerLossState };
constexpr DivergenceCause kDivergenceCauses[] = {DivergenceCause::kWrittenBack, DivergenceCause::kWriteLost,
                                                 DivergenceCause::kOtherPath, DivergenceCause::kPowerLossState};
// "written back", "write lost", "other path", "kept over power loss".
const char* divergence_cause_name(DivergenceCause c);
bool parse_divergence_cause(std::string_view name, DivergenceCause& c);

struct Injection {
  FaultKind kind = FaultKind::kReadAllOnes;
  unsigned call = 1;    // the call of the boot, from 1: the one the fault hits, or the one it comes before
  uint64_t access = 0;  // the hardware access of that call, from 1 (0 for faults between calls)
  uint8_t bit = 0;      // read-flip: the bit flipped
  EndRef link;          // link-drop: one end of the link
  std::string event;    // the access as the trace of a boot without the fault shows it

  // "read-flip:2:317:5", "link-drop:2:socket0.link1", "reset-lost:1": what --only takes.
  std::string id() const;
  // One line for people: the kind, where, and the access.
  std::string describe() const;
};
// Parses what Injection::id() gives; false when text is not of that form.
bool parse_injection(std::string_view text, Injection& inj);

struct InjectionResult {
  Injection injection;
  FaultOutcome outcome = FaultOutcome::kComplete;
  uint8_t fatal_major = 0, fatal_minor = 0;
  std::string detail;  // for failures and early stops: the first breach, or why the boot stopped
  // The boot ended as the boot without the fault does, in a fatal halt
  // (with the same code), a boot loop, an early stop or a hang: the board's
  // own ending, not the fault's.
  bool as_reference = false;
  // A boot that ended (complete, fatal, boot loop) is followed by a restart
  // and a clean boot; diverged when that one ends otherwise or leaves other
  // configuration than after a boot that never saw the fault.
  bool diverged = false;
  DivergenceCause cause = DivergenceCause::kOtherPath;
  std::string divergence;  // the first difference, and its cause
};

// Every fault of the kinds asked for, at every place a boot of the scenario
// without faults offers it, in a fixed order, and the boot of each.
class FaultCampaign {
 public:
  // Boots the scenario once without faults (the reference) on the route;
  // throws InputError when the scenario has no chip models.
  FaultCampaign(const Scenario& s, Route& route, unsigned max_calls = kCallerMaxCalls);

  // All injections, kind by kind, call by call, access by access.
  const std::vector<Injection>& space() const { return space_; }
  // How the boot without faults ended.
  const BootReport& reference() const { return reference_; }

  // A boot with the one fault, its calls checked against the memory
  // contract and the access budget, then the clean boot after it.
  InjectionResult run(const Injection& inj);
  // How the boot without the fault counts.
  FaultOutcome reference_outcome() const { return reference_outcome_; }

 private:
  InjectionResult run_boot(const Injection& inj);
  std::vector<uint32_t> configuration(Caller& c) const;
  // Boots with the fault again, traced, and names why the platform was
  // left changed.
  void explain(const Injection& inj, const std::vector<uint32_t>& config, InjectionResult& res);
  std::string register_named(uint32_t key) const;

  const Scenario& scenario_;
  Route& route_;
  unsigned max_calls_;
  BootReport reference_;
  std::vector<Injection> space_;
  FaultOutcome reference_outcome_ = FaultOutcome::kComplete;
  regmap::Buses buses_;
  BootEnd clean_end_ = BootEnd::kComplete;
  std::vector<uint32_t> clean_config_;  // after the reference boot, a restart and a clean boot
};

// The injections of `space` a run takes: those of the kinds given (all when
// empty), at most `sample` of each kind spread evenly over its places (0:
// all), then every shard_count-th from shard_index (from 0).
std::vector<Injection> select_injections(const std::vector<Injection>& space, const std::vector<FaultKind>& kinds,
                                         uint64_t sample, unsigned shard_index = 0, unsigned shard_count = 1);

// Counts of a campaign: kind × outcome, and the fatal codes seen.
struct FaultTally {
  std::map<FaultKind, std::map<FaultOutcome, uint64_t>> counts;  // every boot, by how it ended
  std::map<FaultKind, uint64_t> as_reference;                    // of them, ended as without the fault
  std::map<FaultKind, uint64_t> diverged;
  std::map<FaultKind, std::map<DivergenceCause, uint64_t>> causes;  // of the diverged, by cause
  std::map<uint16_t, uint64_t> fatal_codes;                         // major << 8 | minor
  uint64_t total() const;
  uint64_t failures() const;
  void add(const InjectionResult& r);
};

// The table: one row per kind, one column per outcome, the total, the
// divergences by cause, and a total row. The boots that end as the boot
// without the fault does (reference, when that is not complete) have a
// column of their own and are left out of their outcome's column.
std::string format_fault_table(const FaultTally& t, FaultOutcome reference = FaultOutcome::kComplete);
// The same over several campaigns, each with its own reference: their sum.
struct TallyOf {
  const FaultTally* tally;
  FaultOutcome reference;
};
std::string format_fault_table(const std::vector<TallyOf>& parts);
// How a boot that ended as `e` counts.
FaultOutcome fault_outcome_of(BootEnd e);

}  // namespace sim
